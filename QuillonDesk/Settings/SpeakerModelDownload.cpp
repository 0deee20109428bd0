/*
 * Builds the speaker-model download question as a message box, taking its text from the welcome
 * view so every place asks the same thing.
 */
#include "QuillonDesk/Settings/SpeakerModelDownload.h"

#include "QuillonDesk/Views/WelcomeView.h"

#include <QMessageBox>
#include <QPushButton>

namespace quillon {

QString SpeakerModelDownload::message() { return WelcomeView::speakerDownloadConfirmationMessage(); }

QMessageBox *SpeakerModelDownload::confirmation(QWidget *parent, QPushButton *&download) {
    auto *box = new QMessageBox(QMessageBox::NoIcon, title(), message(), QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("speakerDownloadConfirmation"));
    // Plain text, so the message is shown literally and never read as rich text.
    box->setTextFormat(Qt::PlainText);
    // Deleted on close, so each call creates a new box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole)
        ->setObjectName(QStringLiteral("cancelSpeakerDownload"));
    // The caller receives the Download button through the reference and compares it with
    // clickedButton to learn the answer.
    download = box->addButton(QStringLiteral("Download"), QMessageBox::AcceptRole);
    download->setObjectName(QStringLiteral("confirmSpeakerDownload"));
    return box;
}

} // namespace quillon
