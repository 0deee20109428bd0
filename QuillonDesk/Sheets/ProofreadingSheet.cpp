/*
 * Lays out the proofreading sheet once and redraws it from ProofreadingSheetModel whenever the
 * model emits changed. The constructor builds every page of a stacked content area up front.
 * render picks the page, the button states and the error line from the model. rebuildSuggestions
 * recreates the suggestion rows only when the model's list differs from the one last shown. Row
 * checkboxes write straight into the model, whose changed signal comes back through render.
 * Showing the sheet makes its main action the dialog default, and a real close or destruction
 * cancels a running review.
 */
#include "QuillonDesk/Sheets/ProofreadingSheet.h"

#include "QuillonDesk/Sheets/ContentUnavailableView.h"
#include "QuillonDesk/Sheets/SheetChrome.h"
#include "QuillonDesk/Sheets/SheetReturnKey.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quillon {

using TextStyle = SheetChrome::TextStyle;

// No dismiss callback is passed, so the model's default one clears the application model's
// presentation flag.
ProofreadingSheet::ProofreadingSheet(AppModel &model, const QUuid &documentID, LocalAIAvailabilityReader availability,
                                     QWidget *parent)
    : QWidget(parent), sheetModel_(model, documentID, {}, std::move(availability)) {
    setObjectName(QStringLiteral("proofreadingSheetContent"));
    setFixedSize(fixedWidth, fixedHeight);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    engineSentence_ = SheetChrome::paragraph({}, TextStyle::body, Tint::secondary);
    engineSentence_->setObjectName(QStringLiteral("engineSentence"));
    QLabel *icon = SheetChrome::symbol(QStringLiteral("text.badge.checkmark"), 28, Tint::purple);
    icon->setObjectName(QStringLiteral("sheetSymbol"));
    stack->addWidget(SheetChrome::header(icon, QStringLiteral("AI Proofreading"), engineSentence_));
    stack->addWidget(SheetChrome::divider());

    // The pages are added in a fixed order, and the suggestion list must stay the last one, since
    // render selects it by index rather than by pointer.
    content_ = new QStackedWidget;
    content_->setObjectName(QStringLiteral("proofreadingContent"));
    unavailable_ = new ContentUnavailableView;
    unavailable_->setObjectName(QStringLiteral("unavailableView"));
    content_->addWidget(unavailable_);

    reviewing_ = new QWidget;
    reviewing_->setObjectName(QStringLiteral("reviewingView"));
    auto *reviewingColumn = new QVBoxLayout(reviewing_);
    reviewingColumn->setSpacing(14);
    reviewingColumn->addStretch(1);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("reviewProgress"));
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(320);
    reviewingColumn->addWidget(progress_, 0, Qt::AlignHCenter);
    reviewingColumn->addWidget(
        SheetChrome::label(QStringLiteral("Proofreading the transcript locally…"), TextStyle::body, Tint::secondary), 0,
        Qt::AlignHCenter);
    reviewingColumn->addStretch(1);
    content_->addWidget(reviewing_);

    noSuggestions_ = new ContentUnavailableView;
    noSuggestions_->setObjectName(QStringLiteral("noSuggestionsView"));
    // This page's text never changes, so it is set once here instead of in render.
    noSuggestions_->setContent(QStringLiteral("checkmark.circle"), QStringLiteral("No Clear Writing Errors Found"),
                               QStringLiteral("The transcript was left unchanged."));
    content_->addWidget(noSuggestions_);

    intro_ = new QWidget;
    intro_->setObjectName(QStringLiteral("introView"));
    auto *introColumn = new QVBoxLayout(intro_);
    introColumn->setSpacing(15);
    introColumn->addStretch(1);
    introColumn->addWidget(SheetChrome::symbol(QStringLiteral("character.cursor.ibeam"), 42, Tint::purple), 0,
                           Qt::AlignHCenter);
    introColumn->addWidget(
        SheetChrome::label(QStringLiteral("Review spelling before anything changes"), TextStyle::headline), 0,
        Qt::AlignHCenter);
    QLabel *introText = SheetChrome::paragraph(QStringLiteral("You will see the original and suggested text side by "
                                                              "side and choose which corrections to apply."),
                                               TextStyle::body, Tint::secondary);
    introText->setObjectName(QStringLiteral("introText"));
    introText->setAlignment(Qt::AlignHCenter);
    introText->setMaximumWidth(480);
    // Centred by the stretches around it rather than by an alignment flag: an aligned label is
    // given its one-line size hint, and a wrapping text would lose its later lines.
    auto *introTextRow = new QHBoxLayout;
    introTextRow->addStretch(1);
    // The stretch factor of 100 against 1 on each side gives the label nearly the whole row, up to
    // its 480 maximum width, and the stretches take what remains.
    introTextRow->addWidget(introText, 100);
    introTextRow->addStretch(1);
    introColumn->addLayout(introTextRow);
    introColumn->addStretch(1);
    content_->addWidget(intro_);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("suggestionList"));
    scroll->setWidgetResizable(true);
    suggestions_ = new QWidget;
    suggestionRows_ = new QVBoxLayout(suggestions_);
    suggestionRows_->setContentsMargins(22, 8, 22, 8);
    scroll->setWidget(suggestions_);
    content_->addWidget(scroll);
    // Stretch factor 1 gives the content area all the height not taken by the header, the error
    // line and the button bar.
    stack->addWidget(content_, 1);

    error_ = SheetChrome::paragraph({}, TextStyle::callout, Tint::red);
    error_->setObjectName(QStringLiteral("errorLabel"));
    error_->setContentsMargins(22, 0, 22, 10);
    stack->addWidget(error_);
    stack->addWidget(SheetChrome::divider());

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(18, 18, 18, 18);
    close_ = SheetChrome::closeButton();
    // Review and apply share one place in the bar; render shows at most one of them, depending on
    // the model's action.
    review_ = new QPushButton(QStringLiteral("Review Spelling"));
    review_->setObjectName(QStringLiteral("reviewButton"));
    apply_ = new QPushButton(QStringLiteral("Apply Selected Corrections"));
    apply_->setObjectName(QStringLiteral("applyButton"));
    bar->addWidget(close_);
    bar->addStretch(1);
    bar->addWidget(review_);
    bar->addWidget(apply_);
    stack->addLayout(bar);

    // Return on a row's "Apply" box applies nothing: the user is still choosing there.
    returnKey_ = new SheetReturnKey(this);

    // The buttons only call into the model; every visible change comes back through changed and
    // render.
    connect(close_, &QPushButton::clicked, &sheetModel_, &ProofreadingSheetModel::close);
    connect(review_, &QPushButton::clicked, &sheetModel_, &ProofreadingSheetModel::startReview);
    connect(apply_, &QPushButton::clicked, &sheetModel_, &ProofreadingSheetModel::applySelectedCorrections);
    connect(&sheetModel_, &ProofreadingSheetModel::changed, this, &ProofreadingSheet::render);
    // Rendering once here fills the page before the first change arrives.
    render();
}

// Destroying the sheet cancels any review it started, the same as a real close.
ProofreadingSheet::~ProofreadingSheet() { sheetModel_.disappear(); }

void ProofreadingSheet::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Now inside its dialog: the main action becomes the dialog's default.
    defaultAction_ = nullptr;
    render();
    returnKey_->watchWindow();
}

void ProofreadingSheet::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Minimizing hides the sheet for a while; only a real close ends its review.
    if (!event->spontaneous())
        sheetModel_.disappear();
}

void ProofreadingSheet::render() {
    // The status is read once per render, so the unavailable page's symbol and description come
    // from the same reading.
    const AIEngineStatus engine = sheetModel_.engineStatus();
    engineSentence_->setText(sheetModel_.engineSentence());
    switch (sheetModel_.content()) {
    case ProofreadingSheetModel::Content::unavailable:
        unavailable_->setContent(engine.unavailableSymbol, QStringLiteral("Local AI Is Unavailable"),
                                 engine.description);
        content_->setCurrentWidget(unavailable_);
        break;
    case ProofreadingSheetModel::Content::reviewing:
        // The model's 0-to-1 progress becomes thousandths of the bar's range: 0.25 shows as 250.
        progress_->setValue(static_cast<int>(std::clamp(sheetModel_.progress(), 0.0, 1.0) * 1000));
        content_->setCurrentWidget(reviewing_);
        break;
    case ProofreadingSheetModel::Content::noSuggestions: content_->setCurrentWidget(noSuggestions_); break;
    case ProofreadingSheetModel::Content::intro: content_->setCurrentWidget(intro_); break;
    case ProofreadingSheetModel::Content::suggestions:
        rebuildSuggestions();
        content_->setCurrentIndex(content_->count() - 1);
        break;
    }
    const std::optional<QString> error = sheetModel_.errorText();
    error_->setText(error.value_or(QString()));
    // The error line takes no space unless the service reports a failure; a present but empty text
    // still shows the line.
    error_->setVisible(error.has_value());
    // Close stays disabled while the service reviews, so the sheet cannot be dismissed mid-review
    // by its button.
    close_->setEnabled(sheetModel_.isCloseEnabled());
    const ProofreadingSheetModel::Action action = sheetModel_.action();
    // With Action::none, after a review that found nothing, neither button is visible and only
    // Close remains.
    review_->setVisible(action == ProofreadingSheetModel::Action::review);
    review_->setEnabled(sheetModel_.isReviewEnabled());
    apply_->setVisible(action == ProofreadingSheetModel::Action::apply);
    apply_->setEnabled(sheetModel_.isApplyEnabled());
    QPushButton *mainAction = action == ProofreadingSheetModel::Action::apply ? apply_ : review_;
    // makeDefault runs only when the default would change and only while the sheet is visible;
    // showEvent clears defaultAction_, so the first render inside the dialog sets it again.
    if (isVisible() && mainAction != defaultAction_) {
        SheetChrome::makeDefault(mainAction);
        defaultAction_ = mainAction;
    }
}

void ProofreadingSheet::rebuildSuggestions() {
    // An unchanged list only has its checkboxes synced to the model's selection, keeping the
    // existing row widgets. setChecked with the same state emits no toggled, so this does not loop
    // back into setSelected.
    if (shownSuggestions_ == sheetModel_.suggestions()) {
        for (QCheckBox *box : suggestions_->findChildren<QCheckBox *>(QStringLiteral("applyCheckBox")))
            box->setChecked(sheetModel_.isSelected(box->property("segmentID").toUuid()));
        return;
    }
    // A different list replaces every row: the old ones are cleared, and each suggestion gets a
    // new row in list order.
    shownSuggestions_ = sheetModel_.suggestions();
    SheetChrome::clear(suggestionRows_);
    bool alternate = false;
    for (const ProofreadingSuggestion &suggestion : shownSuggestions_) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("suggestionRow"));
        // Every second row, starting with the second, fills its background with the palette's
        // alternate base colour.
        row->setAutoFillBackground(alternate);
        row->setBackgroundRole(QPalette::AlternateBase);
        alternate = !alternate;
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(10, 7, 10, 7);
        column->setSpacing(8);
        auto *line = new QHBoxLayout;
        QLabel *time = SheetChrome::label(suggestion.timestamp, TextStyle::caption);
        time->setObjectName(QStringLiteral("timestampLabel"));
        line->addWidget(time);
        // A suggestion without a speaker gets no speaker label, leaving only the timestamp before
        // the checkbox.
        if (suggestion.speaker) {
            QLabel *speaker = SheetChrome::label(*suggestion.speaker, TextStyle::caption);
            speaker->setFont(SheetChrome::font(TextStyle::caption, QFont::DemiBold));
            speaker->setObjectName(QStringLiteral("speakerLabel"));
            line->addWidget(speaker);
        }
        line->addStretch(1);
        auto *apply = new QCheckBox(QStringLiteral("Apply"));
        apply->setObjectName(QStringLiteral("applyCheckBox"));
        // The segment id stored on the box is how the unchanged-list path above finds which
        // selection each box mirrors.
        apply->setProperty("segmentID", suggestion.segmentID);
        apply->setChecked(sheetModel_.isSelected(suggestion.segmentID));
        const QUuid id = suggestion.segmentID;
        // The id is captured by value, so each box writes only its own suggestion's selection; the
        // model ignores a toggle that would not change it.
        connect(apply, &QCheckBox::toggled, this, [this, id](bool checked) { sheetModel_.setSelected(id, checked); });
        line->addWidget(apply);
        column->addLayout(line);
        QLabel *original = SheetChrome::paragraph(suggestion.originalText, TextStyle::body, Tint::secondary);
        original->setObjectName(QStringLiteral("originalText"));
        // The transcribed line is struck through to mark it as the text the correction would
        // replace.
        QFont struck = original->font();
        struck.setStrikeOut(true);
        original->setFont(struck);
        column->addWidget(original);
        QLabel *corrected = SheetChrome::paragraph(suggestion.correctedText);
        corrected->setObjectName(QStringLiteral("correctedText"));
        corrected->setFont(SheetChrome::font(TextStyle::body, QFont::Medium));
        column->addWidget(corrected);
        suggestionRows_->addWidget(row);
    }
    // The trailing stretch keeps a short list at the top of the scroll area.
    suggestionRows_->addStretch(1);
}

} // namespace quillon
