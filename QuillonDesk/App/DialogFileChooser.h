#pragma once

#include "QuillonDesk/App/FileChooser.h"

namespace quillon {

/// The desktop's modal open and save dialogs. Each opens in the folder of the last file chosen
/// in any of them, else in the user's home folder (never the process's working folder, which
/// says nothing to the user).
class DialogFileChooser final : public FileChooser {
public:
    std::optional<QString> chooseFileToOpen(const OpenRequest &request) override;
    QStringList chooseFilesToOpen(const OpenRequest &request) override;
    std::optional<QString> chooseFileToSave(const SaveRequest &request) override;

private:
    QStringList runOpenDialog(const OpenRequest &request, bool several);
    QString startFolder() const;
    void remember(const QStringList &chosen);

    QString lastFolder_;
};

} // namespace quillon
