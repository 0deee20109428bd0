#pragma once

#include "QuillonDesk/AI/LocalLanguageModelDescriptor.h"
#include "QuillonDesk/Model/WhisperModelDescriptor.h"
#include "QuillonDesk/Sheets/Tint.h"
#include "QuillonDesk/Speech/SavedVoiceSample.h"

#include <QString>

#include <optional>

namespace quillon {

class AppModel;

/// One row of the model library as its service reports it: an icon that follows the item's state,
/// a title with an optional badge, description lines, an optional stage and error line, and a
/// state area showing a running download or installation, the installed state with its delete
/// menu, or a "Download" button. Computed afresh whenever a service changes; the installed tests
/// look at the disk each time.
struct ModelLibraryRowState {
    enum class Kind { languageModel, kokoro, neural, savedSample, speaker, whisper };
    /// The state area, tested in this order.
    enum class Phase { busy, installed, notInstalled };
    /// What the installed state shows before its menu.
    enum class Status { text, selectedLabel, useButton };

    struct Badge {
        QString word;
        Tint tint = Tint::blue;
        bool operator==(const Badge &) const = default;
    };

    Kind kind = Kind::languageModel;
    /// The catalogue id, or the saved sample's id.
    QString id;
    Phase phase = Phase::notInstalled;

    QString iconSymbol;
    Tint iconTint = Tint::blue;
    QString title;
    std::optional<Badge> badge;
    QString description;
    /// The language models' size, quantization and licence line (caption 2, tertiary).
    QString secondDescription;
    std::optional<QString> stageLine;
    std::optional<QString> errorLine;
    /// The error line is cut to this many lines.
    int errorLineLimit = 2;

    // Busy.
    /// None: the download has not reported any progress yet (a spinner and "Downloading…").
    std::optional<double> progress;
    QString percentText;
    int progressBarWidth = 110;
    bool showsCancel = false;

    // Installed.
    Status status = Status::text;
    QString statusText;
    Tint statusTint = Tint::green;
    QString deleteTitle;

    // Not installed.
    bool isDownloadEnabled = true;

    /// Progress × 100 cut to a whole number, then " %": 0.999 gives "99 %", 1 gives "100 %".
    static QString percentage(double progress);

    static ModelLibraryRowState languageModel(const AppModel &model, const LocalLanguageModelDescriptor &descriptor);
    static ModelLibraryRowState kokoro(const AppModel &model);
    static ModelLibraryRowState neural(const AppModel &model);
    static ModelLibraryRowState savedSample(const SavedVoiceSample &sample);
    static ModelLibraryRowState speaker(const AppModel &model);
    static ModelLibraryRowState whisper(const AppModel &model, const WhisperModelDescriptor &descriptor);
};

} // namespace quillon
