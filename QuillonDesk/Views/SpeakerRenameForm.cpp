/*
 * Lays out the rename form and keeps its Save button in step with the draft: it is enabled only
 * while isValid accepts the field's text. start fills the explanation and the field for one edit.
 * save is reached by the Save button or by Return in the field, and emits saved with the raw text.
 * Cancel emits cancelled, and any closing is left to whoever listens.
 */
#include "QuillonDesk/Views/SpeakerRenameForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillon {

SpeakerRenameForm::SpeakerRenameForm(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("speakerRenameForm"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *headline = new QLabel(QStringLiteral("Rename Speaker"));
    QFont bold = headline->font();
    bold.setWeight(QFont::DemiBold);
    headline->setFont(bold);
    texts->addWidget(headline);
    explanation_ = new QLabel;
    explanation_->setObjectName(QStringLiteral("renameExplanation"));
    // The speaker's name is data: shown as written.
    explanation_->setTextFormat(Qt::PlainText);
    explanation_->setWordWrap(true);
    QFont caption = explanation_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    explanation_->setFont(caption);
    explanation_->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(explanation_);
    column->addLayout(texts);

    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("speakerNameField"));
    field_->setPlaceholderText(QStringLiteral("Name or role"));
    field_->setFixedWidth(260);
    column->addWidget(field_);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancelRenameButton"));
    // Cancel is not an auto-default, so Return in the field never lands on it; Save is the default
    // button.
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(QStringLiteral("Save"));
    save_->setObjectName(QStringLiteral("saveRenameButton"));
    save_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    connect(field_, &QLineEdit::textChanged, this, [this] { save_->setEnabled(canSave()); });
    // Return saves a valid draft and does nothing otherwise.
    connect(field_, &QLineEdit::returnPressed, this, &SpeakerRenameForm::save);
    connect(save_, &QPushButton::clicked, this, &SpeakerRenameForm::save);
    connect(cancel_, &QPushButton::clicked, this, &SpeakerRenameForm::cancelled);
    // Save starts disabled because the field is empty until start.
    save_->setEnabled(false);
}

void SpeakerRenameForm::start(const QString &originalName, const QString &draft) {
    explanation_->setText(QStringLiteral("All segments labeled “") + originalName + QStringLiteral("” will be updated."));
    field_->setText(draft);
    // Recomputed here as well, so the button matches the new draft even when setting the text
    // raises no change signal.
    save_->setEnabled(canSave());
    // Selecting the whole draft lets typing replace it outright.
    field_->selectAll();
    field_->setFocus();
}

QString SpeakerRenameForm::draft() const { return field_->text(); }

QString SpeakerRenameForm::explanation() const { return explanation_->text(); }

// Only a blank draft fails: "  " and a lone line break are rejected, while " Ann " passes and is
// sent untrimmed.
bool SpeakerRenameForm::isValid(const QString &draft) { return !draft.trimmed().isEmpty(); }

void SpeakerRenameForm::save() {
    // Checked again because returnPressed reaches here whether or not the Save button is enabled.
    if (canSave())
        emit saved(draft());
}

} // namespace quillon
