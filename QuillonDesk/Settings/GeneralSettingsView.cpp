/*
 * Builds the General settings page as a scroll area of titled form groups and keeps its controls
 * in step with GeneralSettingsModel and the application model. When the user acts on a control,
 * its handler writes the choice straight to the application model or one of its services. The view
 * reads state back only in render(), which runs at construction and on the settings model's
 * changed signal. Permission labels refresh on their own through renderPermissions() on
 * permissionsRefreshed. The speaker-model download question opens when the settings model reports
 * it presented, and its answer goes back through answerSpeakerDownloadConfirmation.
 */
#include "QuillonDesk/Settings/GeneralSettingsView.h"

#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Settings/SpeakerModelDownload.h"
#include "QuillonDesk/Sheets/SheetChrome.h"
#include "QuillonDesk/Views/IconTextLabel.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quillon {

using TextStyle = SheetChrome::TextStyle;

namespace {

// Creates an unparented combo box with an object name. The form row it is added to later reparents
// it into the page.
QComboBox *picker(const QString &objectName) {
    auto *box = new QComboBox;
    box->setObjectName(objectName);
    return box;
}

} // namespace

GeneralSettingsView::GeneralSettingsView(AppModel &model, LocalAIAvailabilityReader availability, QWidget *parent)
    : QWidget(parent), settings_(model, std::move(availability)) {
    setObjectName(QStringLiteral("generalSettings"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    // A resizable widget stretches the content to the scroll area's width. Without it the groups
    // would stay at their size hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // Each call adds one titled group box to the column, in call order, and returns its form.
    // AllNonFixedFieldsGrow makes the pickers fill the field column whatever the platform style's
    // default growth policy is.
    const auto section = [&](const QString &title, const QString &objectName) {
        auto *box = new QGroupBox(title);
        box->setObjectName(objectName);
        column->addWidget(box);
        auto *form = new QFormLayout(box);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        return form;
    };

    // Speech recognition.
    QFormLayout *recognition = section(QStringLiteral("Speech recognition"), QStringLiteral("recognitionSection"));
    engine_ = picker(QStringLiteral("engineSelector"));
    // Each item carries the engine enum as its data. render() passes the same kind of QVariant to
    // SheetChrome::select to show the model's engine.
    for (TranscriptionEngine engine : allTranscriptionEngines)
        engine_->addItem(GeneralSettingsModel::engineTitle(engine), QVariant::fromValue(engine));
    // activated is sent only for a choice made by the user. render()'s programmatic selection
    // therefore never writes back into the model, and no signal blocker is needed here.
    connect(engine_, &QComboBox::activated, this, [this](int index) {
        settings_.model().setTranscriptionEngine(engine_->itemData(index).value<TranscriptionEngine>());
    });
    recognition->addRow(QStringLiteral("Default engine"), engine_);
    language_ = picker(QStringLiteral("languageSelector"));
    // The item data is the language identifier string, which is what setSelectedLanguageCode
    // receives and what render() matches against selectedLanguageCode().
    for (const GeneralSettingsModel::LanguageRow &row : settings_.languageRows())
        language_->addItem(row.title, row.identifier);
    connect(language_, &QComboBox::activated, this, [this](int index) {
        settings_.model().setSelectedLanguageCode(language_->itemData(index).toString());
    });
    recognition->addRow(QStringLiteral("Default language"), language_);
    // Starts with no text; render() supplies the processing text and re-applies the same symbol
    // and tint.
    processing_ = SheetChrome::tintedLabel({{}, QStringLiteral("lock.shield"), Tint::secondary});
    processing_->setObjectName(QStringLiteral("processingLabel"));
    recognition->addRow(QStringLiteral("Processing"), processing_);
    automaticLanguage_ = new QCheckBox(QStringLiteral("Detect language automatically"));
    automaticLanguage_->setObjectName(QStringLiteral("automaticLanguageToggle"));
    // toggled also fires on programmatic setChecked, which is why render() blocks this box's
    // signals while it restores the stored value.
    connect(automaticLanguage_, &QCheckBox::toggled, this,
            [this](bool on) { settings_.model().setPreferAutomaticLanguage(on); });
    recognition->addRow(automaticLanguage_);

    // Recording permissions.
    QFormLayout *permissions =
        section(QStringLiteral("Recording permissions"), QStringLiteral("permissionsSection"));
    microphone_ = SheetChrome::tintedLabel({});
    microphone_->setObjectName(QStringLiteral("microphoneStatus"));
    permissions->addRow(QStringLiteral("Microphone"), microphone_);
    speech_ = SheetChrome::tintedLabel({});
    speech_->setObjectName(QStringLiteral("speechRecognitionStatus"));
    permissions->addRow(QStringLiteral("Speech Recognition"), speech_);
    auto *request = new QPushButton(QStringLiteral("Request Access"));
    request->setObjectName(QStringLiteral("requestAccessButton"));
    // The button calls the settings model directly. The new statuses arrive later through
    // permissionsRefreshed and renderPermissions().
    connect(request, &QPushButton::clicked, &settings_, &GeneralSettingsModel::requestAccess);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(request);
    buttons->addStretch(1);
    permissions->addRow(buttons);
    permissions->addRow(SheetChrome::paragraph(
        QStringLiteral("Live transcription needs microphone access. Speech Recognition access provides live preview "
                       "text; the selected Whisper model performs the final local transcription when live recording "
                       "stops."),
        TextStyle::callout, Tint::secondary));

    // Speakers.
    QFormLayout *speakers = section(QStringLiteral("Speakers"), QStringLiteral("speakersSection"));
    speakerDetection_ = new QCheckBox(QStringLiteral("Identify different speakers automatically"));
    speakerDetection_->setObjectName(QStringLiteral("speakerDetectionToggle"));
    // clicked, unlike toggled, is not emitted by render()'s own setChecked, so re-rendering here
    // cannot call setSpeakerDetection again.
    connect(speakerDetection_, &QCheckBox::clicked, this, [this](bool on) {
        settings_.setSpeakerDetection(on);
        // A refused switch shows off again: the toggle always shows the service's value.
        render();
    });
    speakers->addRow(speakerDetection_);
    speakerCount_ = picker(QStringLiteral("speakerCountSelector"));
    // The item data is the integer count passed to setSpeakerCount, and render() selects by the
    // same value.
    for (const auto &[count, title] : GeneralSettingsModel::speakerCountRows())
        speakerCount_->addItem(title, count);
    connect(speakerCount_, &QComboBox::activated, this,
            [this](int index) { settings_.setSpeakerCount(speakerCount_->itemData(index).toInt()); });
    speakers->addRow(QStringLiteral("Number of speakers"), speakerCount_);
    speakerModel_ = SheetChrome::tintedLabel({});
    speakerModel_->setObjectName(QStringLiteral("speakerModelStatus"));
    speakers->addRow(QStringLiteral("Speaker model"), speakerModel_);
    speakers->addRow(SheetChrome::paragraph(
        QStringLiteral("Speaker analysis runs locally after transcription and works with audio, video, and completed "
                       "live recordings. Speaker names can still be corrected manually."),
        TextStyle::callout, Tint::secondary));

    // AI summaries and proofreading.
    QFormLayout *ai = section(QStringLiteral("AI summaries and proofreading"), QStringLiteral("aiSection"));
    aiEngine_ = picker(QStringLiteral("aiEngineSelector"));
    for (const auto &[engine, label] : GeneralSettingsModel::aiEngineRows())
        aiEngine_->addItem(SymbolIcon::icon(label.symbol), label.text, QVariant::fromValue(engine));
    connect(aiEngine_, &QComboBox::activated, this, [this](int index) {
        settings_.model().setAITextEngine(aiEngine_->itemData(index).value<AITextEngine>());
    });
    ai->addRow(QStringLiteral("AI engine"), aiEngine_);
    // Left empty here. render() rebuilds its rows each time, because they come from the settings
    // model's current list of local models.
    localModel_ = picker(QStringLiteral("localModelSelector"));
    connect(localModel_, &QComboBox::activated, this, [this](int index) {
        settings_.model().localLanguageModelService().setSelectedModelID(localModel_->itemData(index).toString());
    });
    // Kept as a member rather than passed as a plain string so render() can hide the label
    // together with the picker.
    localModelLabel_ = new QLabel(QStringLiteral("Local model"));
    ai->addRow(localModelLabel_, localModel_);
    aiStatus_ = SheetChrome::tintedLabel({});
    aiStatus_->setObjectName(QStringLiteral("aiStatus"));
    ai->addRow(QStringLiteral("Status"), aiStatus_);
    aiDetail_ = SheetChrome::paragraph({}, TextStyle::callout, Tint::secondary);
    aiDetail_->setObjectName(QStringLiteral("aiDetail"));
    ai->addRow(aiDetail_);
    modelsHint_ = SheetChrome::tintedLabel({QStringLiteral("Models are downloaded and deleted in the Models tab."),
                                            QStringLiteral("square.stack.3d.up"), Tint::secondary},
                                           TextStyle::callout);
    modelsHint_->setObjectName(QStringLiteral("modelsTabHint"));
    ai->addRow(modelsHint_);

    // Format.
    QFormLayout *format = section(QStringLiteral("Format"), QStringLiteral("formatSection"));
    format_ = picker(QStringLiteral("formatSelector"));
    for (const auto &[value, title] : GeneralSettingsModel::formatRows())
        format_->addItem(title, QVariant::fromValue(value));
    connect(format_, &QComboBox::activated, this, [this](int index) {
        settings_.model().setExportFormat(format_->itemData(index).value<ExportFormat>());
    });
    format->addRow(QStringLiteral("Default format"), format_);
    // The trailing stretch keeps the groups packed at the top when the page is taller than its
    // content.
    column->addStretch(1);

    // These connections are made only after every widget exists, so a render triggered by a signal
    // never meets an unset pointer. The two calls below fill the initial state.
    connect(&settings_, &GeneralSettingsModel::changed, this, &GeneralSettingsView::render);
    connect(&settings_, &GeneralSettingsModel::permissionsRefreshed, this, &GeneralSettingsView::renderPermissions);
    connect(&settings_, &GeneralSettingsModel::speakerDownloadConfirmationChanged, this,
            &GeneralSettingsView::followConfirmation);
    render();
    renderPermissions();
}

void GeneralSettingsView::renderPermissions() {
    SheetChrome::show(microphone_, settings_.microphoneStatus());
    SheetChrome::show(speech_, settings_.speechStatus());
}

// Pushes the current state of the application model and the settings model into every control
// except the permission labels. No control is written back to the model from here.
void GeneralSettingsView::render() {
    AppModel &model = settings_.model();
    SheetChrome::select(engine_, QVariant::fromValue(model.transcriptionEngine()));
    SheetChrome::select(language_, model.selectedLanguageCode());
    SheetChrome::show(processing_, {settings_.processingText(), QStringLiteral("lock.shield"), Tint::secondary});
    automaticLanguage_->setVisible(settings_.showsAutomaticLanguage());
    {
        // Without the blocker, the toggled connection would write the value just read straight
        // back into the model.
        const QSignalBlocker blocker(automaticLanguage_);
        automaticLanguage_->setChecked(model.preferAutomaticLanguage());
    }

    speakerDetection_->setChecked(settings_.isSpeakerDetectionEnabled());
    SheetChrome::select(speakerCount_, settings_.speakerCount());
    // With detection off, the count picker still shows the stored count but cannot be changed.
    speakerCount_->setEnabled(settings_.isSpeakerDetectionEnabled());
    SheetChrome::show(speakerModel_, settings_.speakerModelLabel());

    SheetChrome::select(aiEngine_, QVariant::fromValue(model.aiTextEngine()));
    {
        // Clearing and refilling the picker moves its current index, so its signals stay blocked
        // for the whole rebuild. If the selected ID is not among the rows, findData returns -1 and
        // the picker shows no selection.
        const QSignalBlocker blocker(localModel_);
        localModel_->clear();
        for (const GeneralSettingsModel::LocalModelRow &row : settings_.localModelRows())
            localModel_->addItem(row.title, row.id);
        localModel_->setCurrentIndex(localModel_->findData(model.localLanguageModelService().selectedModelID()));
    }
    // A single flag from the settings model decides whether the local-model picker, its label and
    // the Models-tab hint are shown.
    const bool downloaded = settings_.showsLocalModelPicker();
    localModel_->setVisible(downloaded);
    localModelLabel_->setVisible(downloaded);
    SheetChrome::show(aiStatus_, settings_.aiStatusLabel());
    aiDetail_->setText(settings_.aiDetailText());
    modelsHint_->setVisible(downloaded);

    SheetChrome::select(format_, QVariant::fromValue(model.exportFormat()));
}

// Reacts only when the question is being presented and no box is held yet. confirmation_ is a
// QPointer, so it reads null once the box has been destroyed.
void GeneralSettingsView::followConfirmation(bool presented) {
    if (!presented || confirmation_)
        return;
    QPushButton *download = nullptr;
    // The helper builds the box and sets download to its Download button through the reference
    // argument.
    confirmation_ = SpeakerModelDownload::confirmation(this, download);
    // Either button, Escape or the close button ends the question; only "Download" downloads.
    connect(confirmation_, &QMessageBox::finished, this, [this, download] {
        // The null check guards the case where the box is already gone when finished is handled.
        // The answer is true only when the clicked button is the Download button.
        settings_.answerSpeakerDownloadConfirmation(confirmation_ && confirmation_->clickedButton() == download);
    });
    // open() shows the box without blocking, and the answer arrives through finished.
    confirmation_->open();
}

} // namespace quillon
