#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quillon {

/// The modal open and save dialogs, behind an interface so that tests answer them without windows.
/// Called on the GUI thread only; each call returns when the user has answered.
class FileChooser {
public:
    struct OpenRequest {
        QString title;
        QString message;
        QString prompt;
        /// Name filters such as "Audio and video (*.mp3 *.mp4)"; empty allows every file.
        QStringList nameFilters;
    };

    struct SaveRequest {
        QString title;
        QString message;
        QString prompt;
        QString suggestedName;
        /// The one file name extension allowed (without the point), e.g. "m4a".
        QString requiredExtension;
    };

    virtual ~FileChooser() = default;
    /// The chosen file, or none when the dialog was cancelled.
    virtual std::optional<QString> chooseFileToOpen(const OpenRequest &request) = 0;
    /// The chosen files in the order the dialog gives them; empty when the dialog was cancelled.
    /// By default one file through `chooseFileToOpen`.
    virtual QStringList chooseFilesToOpen(const OpenRequest &request) {
        if (auto chosen = chooseFileToOpen(request))
            return {*chosen};
        return {};
    }
    /// The chosen destination, or none when the dialog was cancelled.
    virtual std::optional<QString> chooseFileToSave(const SaveRequest &request) = 0;
};

} // namespace quillon
