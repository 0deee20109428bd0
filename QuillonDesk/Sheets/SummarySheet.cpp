/*
 * Builds the fixed-size summary sheet widget and forwards every user action to its
 * SummarySheetModel, which holds all state and logic. The model's changed signal drives render,
 * which pulls each shown value, enabled state and content page back from the model. Its
 * draftReplaced signal drives showDraft, which copies a loaded or generated draft into the editor
 * while showingDraft_ keeps that write from counting as a user edit. The content area is a
 * two-page stack: an unavailable page, and a framed result stack with generating, draft and empty
 * pages. Showing makes Create the default button; a real hide or destruction calls the model's
 * disappear.
 */
#include "QuillonDesk/Sheets/SummarySheet.h"

#include "QuillonDesk/Sheets/ContentUnavailableView.h"
#include "QuillonDesk/Sheets/SheetChrome.h"
#include "QuillonDesk/Sheets/SheetReturnKey.h"
#include "QuillonDesk/Views/BusyIndicator.h"
#include "QuillonDesk/Views/IconTextLabel.h"
#include "QuillonDesk/Views/PlainText.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillon {

using TextStyle = SheetChrome::TextStyle;

namespace {

/// A row of the options column on a lightly tinted rounded panel.
QFrame *panel(const QString &objectName, const QColor &tint) {
    // Returns an unparented frame, which the caller's layout takes over. The fill is the tint at
    // 5.5% opacity. The rule is scoped by object name, so only this frame gets the background and
    // rounded corners, not the labels and pickers inside it.
    auto *frame = new QFrame;
    frame->setObjectName(objectName);
    QColor fill = tint;
    fill.setAlphaF(0.055f);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 10px; }")
                             .arg(objectName, fill.name(QColor::HexArgb)));
    return frame;
}

} // namespace

SummarySheet::SummarySheet(AppModel &model, const QUuid &documentID, SummaryStyle style,
                           LocalAIAvailabilityReader availability, QWidget *parent)
    : QWidget(parent), sheetModel_(model, documentID, style, {}, std::move(availability)) {
    setObjectName(QStringLiteral("summarySheetContent"));
    setFixedSize(fixedWidth, fixedHeight);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Header.
    QLabel *icon = SheetChrome::symbol(QStringLiteral("sparkles"), 24, Tint::purple);
    icon->setObjectName(QStringLiteral("sheetSymbol"));
    icon->setFixedSize(38, 38);
    icon->setAlignment(Qt::AlignCenter);
    QColor iconFill = TintColor::of(Tint::purple);
    iconFill.setAlphaF(0.1f);
    // HexArgb keeps the 10% alpha in the colour string, so the icon sits on a faint purple square.
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(iconFill.name(QColor::HexArgb)));
    documentTitle_ = SheetChrome::label({}, TextStyle::body, Tint::secondary);
    documentTitle_->setObjectName(QStringLiteral("documentTitle"));
    IconTextLabel *badge = SheetChrome::tintedLabel(
        {QStringLiteral("Local on This Computer"), QStringLiteral("lock.shield.fill"), Tint::green}, TextStyle::caption);
    badge->setObjectName(QStringLiteral("localBadge"));
    badge->setContentsMargins(9, 6, 9, 6);
    QColor badgeFill = TintColor::of(Tint::green);
    badgeFill.setAlphaF(0.1f);
    badge->setStyleSheet(QStringLiteral("QWidget#localBadge { background: %1; border-radius: 11px; }")
                             .arg(badgeFill.name(QColor::HexArgb)));
    // A plain QWidget paints a stylesheet background only with this attribute; without it the
    // badge would show its text but no green pill.
    badge->setAttribute(Qt::WA_StyledBackground);
    stack->addWidget(SheetChrome::header(icon, QStringLiteral("AI Summary"), documentTitle_, badge));
    stack->addWidget(SheetChrome::divider());

    // Options.
    auto *options = new QVBoxLayout;
    options->setContentsMargins(22, 22, 22, 22);
    options->setSpacing(16);
    auto *styleRow = new QHBoxLayout;
    styleRow->setSpacing(0);
    // The group is exclusive, so at most one style button stays checked; render still sets both
    // from the model after every change.
    auto *styles = new QButtonGroup(this);
    const auto styleButton = [&](SummaryStyle offered, const QString &name) {
        auto *button = new QPushButton(rawValue(offered));
        button->setObjectName(name);
        button->setCheckable(true);
        styles->addButton(button);
        styleRow->addWidget(button);
        // The model ignores a click on the style it already has. Otherwise it stores edits, loads
        // the new style's summary and emits changed.
        connect(button, &QPushButton::clicked, this, [this, offered] { sheetModel_.setStyle(offered); });
        return button;
    };
    summaryStyle_ = styleButton(SummaryStyle::shortBrief, QStringLiteral("summaryStyleButton"));
    minutesStyle_ = styleButton(SummaryStyle::meetingMinutes, QStringLiteral("meetingMinutesStyleButton"));
    styleRow->addStretch(1);
    options->addLayout(styleRow);

    QFrame *languagePanel = panel(QStringLiteral("languagePanel"), TintColor::of(Tint::blue));
    auto *languageRow = new QHBoxLayout(languagePanel);
    languageRow->setContentsMargins(12, 12, 12, 12);
    IconTextLabel *languageLabel = SheetChrome::tintedLabel(
        {QStringLiteral("AI Output Language"), QStringLiteral("globe"), Tint::primary}, TextStyle::callout);
    languageLabel->setTextFont(SheetChrome::font(TextStyle::callout, QFont::DemiBold));
    languageRow->addWidget(languageLabel);
    languageRow->addStretch(1);
    language_ = new QComboBox;
    language_->setObjectName(QStringLiteral("outputLanguagePicker"));
    language_->setFixedWidth(245);
    // Item 0 carries the transcript selection and index 1 is a separator. Each supported code
    // follows, with its English label as the display text and the code as the item data; render
    // finds the current selection by that data.
    language_->addItem(QStringLiteral("Same as Transcript"), QString::fromLatin1(SummarySheetModel::transcriptSelection));
    language_->insertSeparator(1);
    for (const QString &code : SummarySheetModel::supportedOutputLanguageCodes())
        language_->addItem(SummarySheetModel::outputLanguageLabel(code), code);
    // activated fires only on a user's choice, so render's programmatic index changes never reach
    // the model.
    connect(language_, &QComboBox::activated, this,
            [this](int index) { sheetModel_.setOutputLanguageSelection(language_->itemData(index).toString()); });
    languageRow->addWidget(language_);
    options->addWidget(languagePanel);

    QFrame *lengthPanel = panel(QStringLiteral("lengthPanel"), TintColor::of(Tint::purple));
    lengthRow_ = lengthPanel;
    auto *lengthRow = new QHBoxLayout(lengthPanel);
    lengthRow->setContentsMargins(12, 12, 12, 12);
    IconTextLabel *lengthLabel = SheetChrome::tintedLabel(
        {QStringLiteral("Desired Length"), QStringLiteral("text.word.spacing"), Tint::primary}, TextStyle::callout);
    lengthLabel->setTextFont(SheetChrome::font(TextStyle::callout, QFont::DemiBold));
    lengthRow->addWidget(lengthLabel);
    lengthRow->addStretch(1);
    // The field takes any number and the model clamps it, so typing 20 gives 100 rather than
    // being refused; the arrows move in steps of 50 and stop at the ends the same way.
    wordCount_ = new QSpinBox;
    wordCount_->setObjectName(QStringLiteral("wordCountField"));
    wordCount_->setRange(0, 99999);
    wordCount_->setSingleStep(SummarySheetModel::wordCountStep);
    // Without keyboard tracking, the value is committed on Enter or focus loss, not on each
    // keystroke. So typing 150 is not clamped to 100 after its first digit.
    wordCount_->setKeyboardTracking(false);
    wordCount_->setAlignment(Qt::AlignRight);
    wordCount_->setFixedWidth(78);
    wordCount_->setToolTip(QStringLiteral("Word count"));
    // When the clamped value equals the current target, the model emits nothing, so the box is
    // redrawn here. Example: the target is 100 and the user enters 20; the clamp gives 100, no
    // change is signalled, the box still reads 20, and render resets it to 100.
    connect(wordCount_, &QSpinBox::valueChanged, this, [this](int value) {
        sheetModel_.setTargetWordCount(value);
        if (wordCount_->value() != sheetModel_.targetWordCount())
            render();
    });
    lengthRow->addWidget(wordCount_);
    lengthRow->addWidget(SheetChrome::label(QStringLiteral("words"), TextStyle::body, Tint::secondary));
    options->addWidget(lengthPanel);

    auto *detailRow = new QHBoxLayout;
    detailRow->setSpacing(8);
    styleSymbol_ = new QLabel;
    styleSymbol_->setObjectName(QStringLiteral("styleSymbol"));
    detail_ = SheetChrome::label({}, TextStyle::callout, Tint::secondary);
    detail_->setObjectName(QStringLiteral("styleDetail"));
    detailRow->addWidget(styleSymbol_);
    detailRow->addWidget(detail_);
    detailRow->addStretch(1);
    options->addLayout(detailRow);

    // Content.
    content_ = new QStackedWidget;
    content_->setObjectName(QStringLiteral("summaryContent"));
    unavailable_ = new ContentUnavailableView;
    unavailable_->setObjectName(QStringLiteral("unavailableView"));
    content_->addWidget(unavailable_);

    auto *result = new QFrame;
    result->setObjectName(QStringLiteral("resultArea"));
    result->setFrameShape(QFrame::StyledPanel);
    // Holds the generating, draft and empty pages, which render switches according to the model's
    // content.
    result_ = new QStackedWidget;
    auto *resultLayout = new QVBoxLayout(result);
    resultLayout->setContentsMargins(1, 1, 1, 1);
    resultLayout->addWidget(result_);

    generating_ = new QWidget;
    generating_->setObjectName(QStringLiteral("generatingView"));
    auto *generatingColumn = new QVBoxLayout(generating_);
    generatingColumn->setSpacing(12);
    generatingColumn->addStretch(1);
    generatingColumn->addWidget(new BusyIndicator(32), 0, Qt::AlignHCenter);
    generatingColumn->addWidget(SheetChrome::label(QStringLiteral("Summarizing locally…"), TextStyle::headline), 0,
                                Qt::AlignHCenter);
    generatingColumn->addWidget(SheetChrome::label(QStringLiteral("Longer transcripts are processed in several parts."),
                                                   TextStyle::callout, Tint::secondary),
                                0, Qt::AlignHCenter);
    generatingColumn->addStretch(1);
    result_->addWidget(generating_);

    draft_ = new QWidget;
    draft_->setObjectName(QStringLiteral("draftView"));
    auto *draftColumn = new QVBoxLayout(draft_);
    draftColumn->setContentsMargins(0, 0, 0, 0);
    draftColumn->setSpacing(0);
    editor_ = new QPlainTextEdit;
    editor_->setObjectName(QStringLiteral("draftEditor"));
    editor_->setFrameShape(QFrame::NoFrame);
    QFont editorFont = SheetChrome::font(TextStyle::body);
    // The editor text is set 15% larger than the body style.
    editorFont.setPointSizeF(editorFont.pointSizeF() * 1.15);
    editor_->setFont(editorFont);
    editor_->document()->setDocumentMargin(12);
    // setPlainText also fires textChanged. showingDraft_ is true during showDraft's write, so only
    // typed changes become edits that mark the draft unsaved.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        if (!showingDraft_)
            sheetModel_.editDraft(editor_->toPlainText());
    });
    draftColumn->addWidget(editor_, 1);
    draftColumn->addWidget(SheetChrome::divider());
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(14, 8, 14, 8);
    footer->addWidget(
        SheetChrome::label(QStringLiteral("You can edit the text before copying."), TextStyle::caption, Tint::secondary));
    footer->addStretch(1);
    draftWords_ = SheetChrome::label({}, TextStyle::caption, Tint::secondary);
    draftWords_->setObjectName(QStringLiteral("draftWordCount"));
    footer->addWidget(draftWords_);
    draftColumn->addLayout(footer);
    result_->addWidget(draft_);

    empty_ = new QWidget;
    empty_->setObjectName(QStringLiteral("emptyView"));
    auto *emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(SheetChrome::symbol(QStringLiteral("text.badge.sparkles"), 34, Tint::purple), 0,
                           Qt::AlignHCenter);
    emptyHeadline_ = SheetChrome::label({}, TextStyle::headline);
    emptyHeadline_->setObjectName(QStringLiteral("emptyHeadline"));
    emptyColumn->addWidget(emptyHeadline_, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(SheetChrome::label(QStringLiteral("Click Create Summary. The text never leaves this computer."),
                                              TextStyle::callout, Tint::secondary),
                           0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    result_->addWidget(empty_);
    content_->addWidget(result);
    options->addWidget(content_, 1);

    // Starts with no text; render fills it from the service's last error and hides it when there
    // is none.
    error_ = SheetChrome::tintedLabel({{}, QStringLiteral("exclamationmark.triangle.fill"), Tint::red}, TextStyle::callout);
    error_->setObjectName(QStringLiteral("errorLabel"));
    options->addWidget(error_);
    stack->addLayout(options, 1);
    stack->addWidget(SheetChrome::divider());

    // Action bar.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(18, 18, 18, 18);
    engineLine_ = SheetChrome::label({}, TextStyle::caption, Tint::secondary);
    engineLine_->setObjectName(QStringLiteral("engineLine"));
    bar->addWidget(engineLine_);
    bar->addStretch(1);
    auto *close = SheetChrome::closeButton();
    // Close goes through the model's dismiss function; unsaved edits are stored later, when the
    // sheet is hidden or destroyed.
    connect(close, &QPushButton::clicked, &sheetModel_, &SummarySheetModel::close);
    copy_ = new QPushButton(QStringLiteral("Copy"));
    copy_->setObjectName(QStringLiteral("copyButton"));
    connect(copy_, &QPushButton::clicked, &sheetModel_, &SummarySheetModel::copyDraft);
    export_ = new QPushButton(QStringLiteral("Export"));
    export_->setObjectName(QStringLiteral("exportButton"));
    SymbolIcon::apply(export_, QStringLiteral("square.and.arrow.up"));
    // Parented to the button, so the menu is deleted along with it.
    auto *exportMenu = new QMenu(export_);
    exportMenu->setObjectName(QStringLiteral("exportMenu"));
    const struct {
        const char *title;
        const char *symbol;
        SummaryExportFormat format;
    } formats[] = {{"Word Document", "doc.richtext", SummaryExportFormat::word},
                   {"PDF Document", "doc.fill", SummaryExportFormat::pdf},
                   {"LaTeX Document (.tex)", "chevron.left.forwardslash.chevron.right", SummaryExportFormat::latex}};
    // Each action captures its export format by value and asks the model to export the current
    // draft in that format.
    for (const auto &format : formats) {
        QAction *action = exportMenu->addAction(QString::fromUtf8(format.title));
        SymbolIcon::apply(action, QString::fromLatin1(format.symbol));
        const SummaryExportFormat chosen = format.format;
        connect(action, &QAction::triggered, this, [this, chosen] { sheetModel_.exportSummary(chosen); });
    }
    export_->setMenu(exportMenu);
    save_ = new QPushButton(QStringLiteral("Save Changes"));
    save_->setObjectName(QStringLiteral("saveButton"));
    connect(save_, &QPushButton::clicked, &sheetModel_, &SummarySheetModel::saveChanges);
    // Its title, Create Summary or Create Again, and its enabled state come from render.
    create_ = new QPushButton;
    create_->setObjectName(QStringLiteral("createButton"));
    connect(create_, &QPushButton::clicked, &sheetModel_, &SummarySheetModel::createSummary);
    // Added after the stretch in this order, so the buttons sit together at the right, with the
    // engine line alone at the left.
    for (QPushButton *button : {close, copy_, export_, save_, create_})
        bar->addWidget(button);
    stack->addLayout(bar);

    // Return presses "Create Again" only while it replaces nothing the user typed.
    returnKey_ = new SheetReturnKey(this, [this] { return !sheetModel_.hasUnsavedChanges(); });

    // Connected before prepareOnAppear, so the signals it emits while loading the stored summary
    // already reach the widgets.
    connect(&sheetModel_, &SummarySheetModel::changed, this, &SummarySheet::render);
    connect(&sheetModel_, &SummarySheetModel::draftReplaced, this, &SummarySheet::showDraft);
    sheetModel_.prepareOnAppear();
    // Called directly as well, since loading emits draftReplaced only when the draft text actually
    // changes.
    showDraft();
    render();
}

// This can run after a real hide has already called disappear; the model's disappear acts once and
// ignores later calls.
SummarySheet::~SummarySheet() { sheetModel_.disappear(); }

void SummarySheet::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Now inside its dialog: "Create Summary" becomes the dialog's default.
    SheetChrome::makeDefault(create_);
    returnKey_->watchWindow();
}

void SummarySheet::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Minimizing hides the sheet for a while; only a real close stores its unsaved edits.
    if (!event->spontaneous())
        sheetModel_.disappear();
}

// Skips the write when the editor already shows the model's text, because setPlainText would reset
// the cursor and the undo history.
void SummarySheet::showDraft() {
    // A draft the sheet loads or generates is no edit of the user's.
    if (editor_->toPlainText() == sheetModel_.draftText())
        return;
    // textChanged is emitted synchronously inside setPlainText, so the flag covers exactly that
    // call.
    showingDraft_ = true;
    editor_->setPlainText(sheetModel_.draftText());
    showingDraft_ = false;
}

// Reads every shown value from the model. The blockers keep its own writes to the picker and spin
// box from being taken as user input.
void SummarySheet::render() {
    documentTitle_->setText(PlainText::singleLine(sheetModel_.documentTitle()));
    summaryStyle_->setChecked(sheetModel_.style() == SummaryStyle::shortBrief);
    minutesStyle_->setChecked(sheetModel_.style() == SummaryStyle::meetingMinutes);
    {
        const QSignalBlocker blocker(language_);
        // findData gives -1 for a selection not in the list, which falls back to index 0, Same as
        // Transcript.
        language_->setCurrentIndex(std::max(0, language_->findData(sheetModel_.outputLanguageSelection())));
    }
    // Meeting minutes have no length, so the whole panel hides for them.
    lengthRow_->setVisible(sheetModel_.isLengthShown());
    {
        const QSignalBlocker blocker(wordCount_);
        wordCount_->setValue(sheetModel_.targetWordCount());
    }
    SheetChrome::setSymbol(styleSymbol_, SummarySheetModel::styleSymbol(sheetModel_.style()), 16, Tint::purple);
    detail_->setText(sheetModel_.detailText());

    const AIEngineStatus engine = sheetModel_.engineStatus();
    // The model picks the content in the order unavailable, generating, draft, empty. Every case
    // but unavailable shows the result frame at index 1 with the matching inner page.
    switch (sheetModel_.content()) {
    case SummarySheetModel::Content::unavailable:
        unavailable_->setContent(engine.unavailableSymbol, QStringLiteral("Local AI Is Unavailable"),
                                 engine.description);
        content_->setCurrentWidget(unavailable_);
        break;
    case SummarySheetModel::Content::generating:
        result_->setCurrentWidget(generating_);
        content_->setCurrentIndex(1);
        break;
    case SummarySheetModel::Content::draft:
        result_->setCurrentWidget(draft_);
        content_->setCurrentIndex(1);
        break;
    case SummarySheetModel::Content::empty:
        emptyHeadline_->setText(sheetModel_.emptyHeadline());
        result_->setCurrentWidget(empty_);
        content_->setCurrentIndex(1);
        break;
    }
    // Updated on every render, even when the draft page is not showing.
    draftWords_->setText(QString::number(sheetModel_.draftWordCount()) + QStringLiteral(" words"));
    const std::optional<QString> error = sheetModel_.errorText();
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());

    engineLine_->setText(sheetModel_.engineLine());
    // Copy and Export need a non-blank draft, and Save also needs unsaved edits. Create is off
    // while the service is generating or local AI is unavailable.
    copy_->setEnabled(sheetModel_.canCopy());
    export_->setEnabled(sheetModel_.canExport());
    save_->setEnabled(sheetModel_.canSave());
    create_->setText(sheetModel_.createTitle());
    create_->setEnabled(sheetModel_.canCreate());
}

} // namespace quillon
