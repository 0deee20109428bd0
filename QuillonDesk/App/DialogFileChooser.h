#pragma once

#include "QuillonDesk/App/FileChooser.h"

namespace quillon {

/// The desktop's modal open and save dialogs.
class DialogFileChooser final : public FileChooser {
public:
    std::optional<QString> chooseFileToOpen(const OpenRequest &request) override;
    QStringList chooseFilesToOpen(const OpenRequest &request) override;
    std::optional<QString> chooseFileToSave(const SaveRequest &request) override;
};

} // namespace quillon
