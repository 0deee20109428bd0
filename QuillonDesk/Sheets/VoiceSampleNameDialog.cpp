#include "QuillonDesk/Sheets/VoiceSampleNameDialog.h"

#include "QuillonDesk/Sheets/SheetChrome.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillon {

VoiceSampleNameDialog::VoiceSampleNameDialog(const QString &suggestion, QWidget *parent)
    : QDialog(parent), field_(new QLineEdit(suggestion)) {
    setObjectName(QStringLiteral("voiceSampleNameDialog"));
    setWindowTitle(QStringLiteral("Name the Voice Sample"));
    auto *column = new QVBoxLayout(this);
    column->addWidget(SheetChrome::label(QStringLiteral("Name the Voice Sample"), SheetChrome::TextStyle::headline));
    column->addWidget(SheetChrome::paragraph(
        QStringLiteral("The name will appear in the voice library the next time you export."),
        SheetChrome::TextStyle::body, Tint::secondary));
    field_->setObjectName(QStringLiteral("voiceSampleNameField"));
    field_->setFixedSize(300, 24);
    column->addWidget(field_);
    auto *buttons = new QDialogButtonBox;
    QPushButton *save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

std::optional<QString> VoiceSampleNameDialog::ask(QWidget *parent, const QString &suggestion) {
    // Held by a guard rather than on the stack: a parent that goes while the question is open
    // takes the dialog with it, and the dialog is freed once.
    const QPointer<VoiceSampleNameDialog> dialog = new VoiceSampleNameDialog(suggestion, parent);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return std::nullopt;
    const QString name = chosenName(dialog->field()->text(), suggestion);
    delete dialog;
    if (!accepted)
        return std::nullopt;
    return name;
}

QString VoiceSampleNameDialog::chosenName(const QString &fieldText, const QString &suggestion) {
    const QString trimmed = fieldText.trimmed();
    return trimmed.isEmpty() ? suggestion : trimmed;
}

} // namespace quillon
