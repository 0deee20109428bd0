#include "QuillonDesk/App/DialogFileChooser.h"

#include <QApplication>
#include <QFileDialog>

namespace quillon {
namespace {

QStringList runOpenDialog(const FileChooser::OpenRequest &request, QFileDialog::FileMode mode) {
    QFileDialog dialog(QApplication::activeWindow(), request.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(mode);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    dialog.setToolTip(request.message);
    if (!request.nameFilters.isEmpty())
        dialog.setNameFilters(request.nameFilters);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

std::optional<QString> DialogFileChooser::chooseFileToOpen(const OpenRequest &request) {
    const QStringList chosen = runOpenDialog(request, QFileDialog::ExistingFile);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.constFirst();
}

QStringList DialogFileChooser::chooseFilesToOpen(const OpenRequest &request) {
    return runOpenDialog(request, QFileDialog::ExistingFiles);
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
