/*
 * Holds two stacked panels, one for work in progress (spinner, headline, hint) and one idle (a
 * symbol and "No Text Yet"), and shows exactly one of them. `refresh` recomputes `state_` from the
 * model whenever the status, the live recording or the selection changes, and when the shown
 * document is set. It then toggles the panels and sets the headline.
 */
#include "QuillonDesk/Views/EmptyTranscriptView.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Views/BusyIndicator.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quillon {
namespace {

// A column with no margins and 14 pixels between its items, centred in its owner.
QVBoxLayout *centredColumn(QWidget *owner) {
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignCenter);
    return column;
}

// The headline font is demi-bold and 10% larger than the label's own font.
QFont headlineFont(QFont font) {
    font.setWeight(QFont::DemiBold);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    return font;
}

} // namespace

EmptyTranscriptView::EmptyTranscriptView(AppModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("emptyTranscriptView"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    // Both panels sit in one vertical layout; the layout skips whichever is hidden, so the visible
    // one takes all the space.
    working_ = new QWidget;
    QVBoxLayout *working = centredColumn(working_);
    spinner_ = new BusyIndicator(32);
    spinner_->setObjectName(QStringLiteral("emptyTranscriptSpinner"));
    working->addWidget(spinner_, 0, Qt::AlignHCenter);
    headline_ = new QLabel;
    headline_->setObjectName(QStringLiteral("emptyTranscriptHeadline"));
    // The preparing message is the model's own text: shown as written.
    headline_->setTextFormat(Qt::PlainText);
    headline_->setFont(headlineFont(headline_->font()));
    headline_->setAlignment(Qt::AlignHCenter);
    working->addWidget(headline_);
    auto *hint = new QLabel(QStringLiteral("Text will appear here as soon as speech is identified."));
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setAlignment(Qt::AlignHCenter);
    working->addWidget(hint);
    stack->addWidget(working_);

    idle_ = new QWidget;
    QVBoxLayout *idle = centredColumn(idle_);
    auto *image = new QLabel;
    image->setObjectName(QStringLiteral("emptyTranscriptImage"));
    image->setPixmap(SymbolIcon::tinted(QStringLiteral("text.bubble"), 42, palette().color(QPalette::PlaceholderText)));
    // Records which symbol the pixmap shows, next to the pixmap itself.
    image->setProperty(SymbolIcon::property, QStringLiteral("text.bubble"));
    idle->addWidget(image, 0, Qt::AlignHCenter);
    auto *noText = new QLabel(QStringLiteral("No Text Yet"));
    noText->setObjectName(QStringLiteral("emptyTranscriptNoText"));
    noText->setFont(headlineFont(noText->font()));
    idle->addWidget(noText, 0, Qt::AlignHCenter);
    stack->addWidget(idle_);

    connect(&model_, &AppModel::statusChanged, this, &EmptyTranscriptView::refresh);
    connect(&model_, &AppModel::liveRecordingChanged, this, &EmptyTranscriptView::refresh);
    connect(&model_, &AppModel::selectionChanged, this, &EmptyTranscriptView::refresh);
    // Runs once before any signal so the panels match the model. `documentID_` is still null here,
    // so the idle panel shows until `setDocumentID`.
    refresh();
}

void EmptyTranscriptView::setDocumentID(const QUuid &documentID) {
    documentID_ = documentID;
    refresh();
}

void EmptyTranscriptView::refresh() {
    // The document being recorded says what its recording does, whatever another road wrote into
    // the status since.
    const bool recorded = model_.isRecordingLive() && !documentID_.isNull() && model_.liveDocumentID() == documentID_;
    state_ = EmptyTranscriptState::of(recorded ? model_.liveRecordingStatus() : model_.status(), model_.selection(),
                                      documentID_);
    working_->setVisible(state_.isWorking);
    idle_->setVisible(!state_.isWorking);
    // When not working the headline is empty, and it sits in the hidden panel anyway.
    headline_->setText(state_.headline);
}

} // namespace quillon
