#include "QuillonDesk/App/DialogFileChooser.h"

#include <QApplication>
#include <QFileDialog>

namespace quillon {

std::optional<QString> DialogFileChooser::chooseFileToOpen(const OpenRequest &request) {
    QFileDialog dialog(QApplication::activeWindow(), request.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    dialog.setToolTip(request.message);
    if (!request.nameFilters.isEmpty())
        dialog.setNameFilters(request.nameFilters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> DialogFileChooser::chooseFileToSave(const SaveRequest &request) {
    QFileDialog dialog(QApplication::activeWindow(), request.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    dialog.setToolTip(request.message);
    dialog.selectFile(request.suggestedName);
    if (!request.requiredExtension.isEmpty()) {
        dialog.setNameFilter(QStringLiteral("*.%1").arg(request.requiredExtension));
        dialog.setDefaultSuffix(request.requiredExtension);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace quillon
