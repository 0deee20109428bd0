/*
 * Runs Qt's modal file dialogs parented to the active window, each starting in the folder
 * remembered from the last accepted choice in any of them. Open requests share one builder that
 * switches between single and multiple selection. The save dialog is built separately with a
 * suggested name and an optional enforced extension. Cancelling leaves the remembered folder
 * unchanged.
 */
#include "QuillonDesk/App/DialogFileChooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace quillon {

QString DialogFileChooser::startFolder() const {
    // A remembered folder that has since been removed or renamed is ignored, and home is used
    // instead.
    if (!lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir())
        return lastFolder_;
    return QDir::homePath();
}

void DialogFileChooser::remember(const QStringList &chosen) {
    if (!chosen.isEmpty())
        lastFolder_ = QFileInfo(chosen.constFirst()).absolutePath();
}

QStringList DialogFileChooser::runOpenDialog(const OpenRequest &request, bool several) {
    QFileDialog dialog(QApplication::activeWindow(), request.title, startFolder());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    dialog.setToolTip(request.message);
    if (!request.nameFilters.isEmpty())
        dialog.setNameFilters(request.nameFilters);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    remember(chosen);
    return chosen;
}

std::optional<QString> DialogFileChooser::chooseFileToOpen(const OpenRequest &request) {
    const QStringList chosen = runOpenDialog(request, false);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.constFirst();
}

QStringList DialogFileChooser::chooseFilesToOpen(const OpenRequest &request) {
    return runOpenDialog(request, true);
}

std::optional<QString> DialogFileChooser::chooseFileToSave(const SaveRequest &request) {
    QFileDialog dialog(QApplication::activeWindow(), request.title, startFolder());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    dialog.setToolTip(request.message);
    dialog.selectFile(request.suggestedName);
    if (!request.requiredExtension.isEmpty()) {
        // The filter limits what is listed, and the default suffix turns a typed "notes" into
        // "notes.m4a" for extension "m4a".
        dialog.setNameFilter(QStringLiteral("*.%1").arg(request.requiredExtension));
        dialog.setDefaultSuffix(request.requiredExtension);
    }
    // An accepted dialog with no selection is treated like a cancel, so nothing is remembered.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    remember(dialog.selectedFiles());
    return dialog.selectedFiles().constFirst();
}

} // namespace quillon
