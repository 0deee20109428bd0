/*
 * Builds the toolbar row once and then keeps it in step with the model. Every model, Whisper
 * service and local language model signal it listens to goes through scheduleRefresh, which queues
 * one zero-delay refresh. Refresh recomputes a ToolbarState and pushes it into each widget.
 * Widgets write back only through the model: each combo activation, click or menu action calls an
 * AppModel setter or operation, whose change signal then brings the toolbar up to date again. The
 * Whisper model menu is the one piece rebuilt on every refresh; every other item is only enabled,
 * shown, checked or retitled.
 */
#include "QuillonDesk/Views/ToolbarContentView.h"

#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Services/SpeakerDiarizationService.h"
#include "QuillonDesk/Services/WhisperService.h"
#include "QuillonDesk/Views/BusyIndicator.h"
#include "QuillonDesk/Views/PlainText.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QActionGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace quillon {
namespace {

// A text-beside-icon button whose menu opens on a plain click (InstantPopup), so the button has no
// action of its own; the caller attaches the menu.
QToolButton *menuButton(const char *id, const QString &title, const QString &symbol) {
    auto *button = new QToolButton;
    button->setObjectName(QString::fromLatin1(id));
    button->setText(title);
    SymbolIcon::apply(button, symbol);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    return button;
}

// The symbol is optional: an empty one leaves the action without an icon, as with "Export Text…"
// and "Copy All Text".
QAction *menuAction(QMenu *menu, const char *id, const QString &title, const QString &symbol = {}) {
    QAction *action = menu->addAction(title);
    action->setObjectName(QString::fromLatin1(id));
    if (!symbol.isEmpty())
        SymbolIcon::apply(action, symbol);
    return action;
}

} // namespace

ToolbarContentView::ToolbarContentView(AppModel &model, std::function<LocalAIAvailability()> systemModelAvailability,
                                       QWidget *parent)
    : QWidget(parent), model_(model), systemModelAvailability_(std::move(systemModelAvailability)) {
    setObjectName(QStringLiteral("toolbarContent"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(8);

    engine_ = new QComboBox;
    engine_->setObjectName(QStringLiteral("enginePicker"));
    engine_->setToolTip(QStringLiteral("Engine"));
    engine_->setMaximumWidth(155);
    // Each item keeps the engine's enum value as an int in its data, so both the activation
    // handler and refresh find items by value, not by position; the symbol name is kept under
    // UserRole + 1.
    for (TranscriptionEngine engine : allTranscriptionEngines) {
        engine_->addItem(ToolbarState::engineTitle(engine), QVariant::fromValue(static_cast<int>(engine)));
        const QString symbol = engine == TranscriptionEngine::apple ? QStringLiteral("apple.logo") : QStringLiteral("cpu");
        engine_->setItemIcon(engine_->count() - 1, SymbolIcon::icon(symbol));
        engine_->setItemData(engine_->count() - 1, symbol, Qt::UserRole + 1);
    }
    // QComboBox emits `activated` only for a user's choice, not for setCurrentIndex, so refresh
    // setting the picker never writes back into the model.
    connect(engine_, &QComboBox::activated, this, [this](int index) {
        model_.setTranscriptionEngine(static_cast<TranscriptionEngine>(engine_->itemData(index).toInt()));
    });
    row->addWidget(engine_);

    // Starts with no title and a warning symbol; the refresh at the end of the constructor sets
    // both from the state before the toolbar is shown.
    whisper_ = menuButton("whisperModelMenu", {}, QStringLiteral("exclamationmark.triangle"));
    // The menu is parented to the button, and its entries are recreated by rebuildWhisperMenu on
    // each refresh.
    whisperMenu_ = new QMenu(whisper_);
    whisperMenu_->setObjectName(QStringLiteral("whisperModelEntries"));
    whisper_->setMenu(whisperMenu_);
    row->addWidget(whisper_);

    language_ = new QComboBox;
    language_->setObjectName(QStringLiteral("languagePicker"));
    language_->setToolTip(QStringLiteral("Language"));
    language_->setMaximumWidth(190);
    // As with the engine picker, only a user's choice reaches the model; each item's data is the
    // locale identifier.
    connect(language_, &QComboBox::activated, this,
            [this](int index) { model_.setSelectedLanguageCode(language_->itemData(index).toString()); });
    row->addWidget(language_);

    // Spinner and Cancel are hidden by refresh unless the state is busy.
    spinner_ = new BusyIndicator(16);
    spinner_->setObjectName(QStringLiteral("busyIndicator"));
    row->addWidget(spinner_);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancelAllWork(); });
    row->addWidget(cancel_);

    // The stretch pushes Summarize, AI Proofreading and Export to the right end of the row.
    row->addStretch(1);

    summarize_ = menuButton("summarizeMenu", QStringLiteral("Summarize"), QStringLiteral("sparkles"));
    summarize_->setToolTip(QStringLiteral("Create a local AI summary without API costs"));
    auto *summaryMenu = new QMenu(summarize_);
    connect(menuAction(summaryMenu, "summaryShortBrief", QStringLiteral("Summary"), QStringLiteral("text.alignleft")),
            &QAction::triggered, this, [this] { model_.presentSummary(SummaryStyle::shortBrief); });
    connect(menuAction(summaryMenu, "summaryMeetingMinutes", QStringLiteral("Meeting minutes"),
                       QStringLiteral("list.clipboard")),
            &QAction::triggered, this, [this] { model_.presentSummary(SummaryStyle::meetingMinutes); });
    summarize_->setMenu(summaryMenu);
    row->addWidget(summarize_);

    proofreading_ = new QToolButton;
    proofreading_->setObjectName(QStringLiteral("proofreadingButton"));
    proofreading_->setText(QStringLiteral("AI Proofreading"));
    SymbolIcon::apply(proofreading_, QStringLiteral("text.badge.checkmark"));
    proofreading_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    proofreading_->setAutoRaise(true);
    connect(proofreading_, &QToolButton::clicked, this, [this] { model_.presentProofreading(); });
    row->addWidget(proofreading_);

    export_ = menuButton("exportMenu", QStringLiteral("Export"), QStringLiteral("square.and.arrow.up"));
    auto *exportMenu = new QMenu(export_);
    exportMenu->setObjectName(QStringLiteral("exportMenuEntries"));
    exportMenu->addSection(QStringLiteral("Transcript"));
    QMenu *formatMenu = exportMenu->addMenu(QStringLiteral("Format"));
    formatMenu->setObjectName(QStringLiteral("exportFormatMenu"));
    // Exclusive group: one format is checked at a time, and each action's data is the ExportFormat
    // as an int. A choice only sets the model's format; the check marks themselves are reset from
    // the model in refresh.
    formats_ = new QActionGroup(this);
    formats_->setExclusive(true);
    for (ExportFormat format : allExportFormats) {
        QAction *choice = formatMenu->addAction(rawValue(format));
        choice->setObjectName(QStringLiteral("exportFormat") + rawValue(format));
        choice->setCheckable(true);
        choice->setData(static_cast<int>(format));
        formats_->addAction(choice);
    }
    connect(formats_, &QActionGroup::triggered, this,
            [this](QAction *choice) { model_.setExportFormat(static_cast<ExportFormat>(choice->data().toInt())); });
    // Only sets the model's presented flag; no dialog is opened here.
    exportText_ = menuAction(exportMenu, "exportText", QStringLiteral("Export Text…"));
    connect(exportText_, &QAction::triggered, this, [this] { model_.setExportPresented(true); });
    copyAllText_ = menuAction(exportMenu, "copyAllText", QStringLiteral("Copy All Text"));
    connect(copyAllText_, &QAction::triggered, this, [this] { model_.copyTranscriptToPasteboard(); });
    exportMenu->addSection(QStringLiteral("Audio"));
    originalAudio_ = menuAction(exportMenu, "exportOriginalAudio", QStringLiteral("Original Audio as M4A…"),
                                QStringLiteral("waveform"));
    connect(originalAudio_, &QAction::triggered, this, [this] { model_.exportOriginalAudio(); });
    speechAudio_ = menuAction(exportMenu, "exportSpeechAudio", QStringLiteral("Corrected Text as Speech…"),
                              QStringLiteral("waveform.and.person.filled"));
    connect(speechAudio_, &QAction::triggered, this, [this] { model_.setSpeechAudioExportPresented(true); });
    // The disk is asked again each time the menu opens: a media file may have gone meanwhile.
    connect(exportMenu, &QMenu::aboutToShow, this, &ToolbarContentView::refresh);
    export_->setMenu(exportMenu);
    row->addWidget(export_);

    // Each model signal that can change a ToolbarState field is routed to scheduleRefresh, not
    // refresh, so that a burst of them costs one pass.
    for (auto signal : {&AppModel::workRunningChanged, &AppModel::selectionChanged,
                        &AppModel::documentsChanged,
                        &AppModel::transcriptionEngineChanged, &AppModel::selectedLanguageCodeChanged,
                        &AppModel::exportFormatChanged, &AppModel::aiTextEngineChanged})
        connect(&model_, signal, this, &ToolbarContentView::scheduleRefresh);
    WhisperService &whisper = model_.whisperService();
    connect(&whisper, &WhisperService::availableModelIDsChanged, this, &ToolbarContentView::scheduleRefresh);
    connect(&whisper, &WhisperService::installedModelsChanged, this, &ToolbarContentView::scheduleRefresh);
    connect(&whisper, &WhisperService::selectedModelIDChanged, this, &ToolbarContentView::scheduleRefresh);
    // Without a local language model service, no signals from it are connected; ToolbarState::of
    // then reads the downloaded engine as not ready.
    if (LocalLanguageModelService *local = model_.services().localLanguageModel.get()) {
        connect(local, &LocalLanguageModelService::selectedModelIDChanged, this, &ToolbarContentView::scheduleRefresh);
        connect(local, &LocalLanguageModelService::installedModelsChanged, this, &ToolbarContentView::scheduleRefresh);
    }
    // Brings every widget in line with the model before any signal has fired.
    refresh();
}

void ToolbarContentView::scheduleRefresh() {
    // A burst of changes (an import's updates, a keystroke's document change) is applied once.
    if (refreshScheduled_)
        return;
    refreshScheduled_ = true;
    // The timer fires once control returns to the event loop. The flag is checked again because a
    // direct refresh() in between clears it, making the queued pass redundant. Example: three
    // signals from one keystroke set the flag once, queue one timer and cause one refresh.
    QTimer::singleShot(0, this, [this] {
        if (refreshScheduled_)
            refresh();
    });
}

void ToolbarContentView::refresh() {
    // Cleared first, so a change signalled during or after this pass schedules a new refresh
    // instead of being swallowed.
    refreshScheduled_ = false;
    // The availability callback is asked on every pass, so a change in the system model shows at
    // the next refresh.
    state_ = ToolbarState::of(model_, systemModelAvailability_());
    const ToolbarState &state = state_;

    engine_->setEnabled(!state.isBusy);
    // If no item holds the engine's value, findData gives -1 and the picker shows no choice.
    engine_->setCurrentIndex(engine_->findData(static_cast<int>(state.engine)));

    whisper_->setVisible(state.isWhisperMenuShown);
    whisper_->setEnabled(!state.isBusy);
    whisper_->setText(state.whisperTitle);
    SymbolIcon::apply(whisper_, state.whisperSymbol);
    whisper_->setToolTip(state.whisperToolTip);
    // rebuildWhisperMenu reads state_, so it must run after state_ is replaced above.
    rebuildWhisperMenu();

    language_->setEnabled(!state.isBusy);
    // The list is cleared and refilled only when the identifiers differ in count or order.
    // Example: the same three identifiers in the same order leave the combo untouched; one added
    // locale rebuilds it.
    bool sameLanguages = language_->count() == state.languages.size();
    for (int index = 0; sameLanguages && index < language_->count(); ++index)
        sameLanguages = language_->itemData(index).toString() == state.languages[index].identifier;
    if (!sameLanguages) {
        language_->clear();
        for (const ToolbarState::Language &language : state.languages)
            language_->addItem(language.title, language.identifier);
    }
    // A code the recognizer does not offer shows no choice.
    language_->setCurrentIndex(language_->findData(state.selectedLanguageCode));

    spinner_->setVisible(state.isBusy);
    cancel_->setVisible(state.isBusy);

    summarize_->setEnabled(state.isSummarizeEnabled);
    proofreading_->setEnabled(state.isProofreadingEnabled);
    proofreading_->setToolTip(PlainText::toolTip(state.proofreadingToolTip));
    // The tooltip gets the text formatted by PlainText::toolTip, while the unformatted text is
    // kept in the "plainToolTip" property.
    proofreading_->setProperty("plainToolTip", state.proofreadingToolTip);

    export_->setEnabled(state.isExportEnabled);
    // The check marks are read from the model's export format directly; ToolbarState holds no
    // format field.
    for (QAction *choice : formats_->actions())
        choice->setChecked(choice->data().toInt() == static_cast<int>(model_.exportFormat()));
    originalAudio_->setEnabled(state.isOriginalAudioEnabled);
    speechAudio_->setEnabled(state.isSpeechExportEnabled);
}

// Cleared and refilled on every refresh, from state_.whisperEntries in their order.
void ToolbarContentView::rebuildWhisperMenu() {
    whisperMenu_->clear();
    for (const ToolbarState::WhisperEntry &entry : state_.whisperEntries) {
        QAction *choice = whisperMenu_->addAction(entry.title);
        choice->setObjectName(QStringLiteral("whisperModel:") + entry.id);
        SymbolIcon::apply(choice, entry.symbol);
        // The id is captured by value, so the action does not refer to state_, which the next
        // refresh replaces.
        const QString id = entry.id;
        connect(choice, &QAction::triggered, this, [this, id] { model_.whisperService().setSelectedModelID(id); });
    }
    // The separator and "Manage Models…" are appended on every rebuild, after the entries, even
    // when there are none.
    whisperMenu_->addSeparator();
    QAction *manage = whisperMenu_->addAction(QStringLiteral("Manage Models…"));
    manage->setObjectName(QStringLiteral("manageModels"));
    SymbolIcon::apply(manage, QStringLiteral("gear"));
    connect(manage, &QAction::triggered, this, &ToolbarContentView::settingsRequested);
}

} // namespace quillon
