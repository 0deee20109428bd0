/*
 * Lets the user turn a document's corrected text into an M4A speech file. The user picks one of
 * the speech engines, installs a neural engine, assigns a voice or voice sample to each speaker
 * and sets the rate, then follows the export's progress. The constructor builds every widget once,
 * and each user action goes straight into the sheet model. The model's changed signal runs render,
 * which rewrites every visible widget from the model's state. Per-speaker rows are rebuilt only
 * when the speakers, voices or samples change. Pickers listen to activated and are set with
 * signals blocked, so only the user's own choices reach the model.
 */
#include "QuillonDesk/Sheets/SpeechAudioExportSheet.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Sheets/EngineInstallBlock.h"
#include "QuillonDesk/Sheets/LanguageLabel.h"
#include "QuillonDesk/Sheets/SheetChrome.h"
#include "QuillonDesk/Sheets/VoiceSampleNameDialog.h"
#include "QuillonDesk/Speech/KokoroVoiceOption.h"
#include "QuillonDesk/Views/IconTextLabel.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillon {

using TextStyle = SheetChrome::TextStyle;

namespace {

/// The sliders move in thousandths of the rate or speed.
constexpr double sliderScale = 1000.0;

// Rounds to the nearest thousandth, not down: 1.25 gives 1250. The same scale turns the progress
// fraction into the progress bar's 0 to 1000.
int sliderValue(double value) { return static_cast<int>(std::lround(value * sliderScale)); }

QSlider *rateSlider(const QString &objectName, double minimum, double maximum) {
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(objectName);
    // The slider's integer range is the model's bounds in thousandths. A range of 0.5 to 2.0, for
    // example, would become 500 to 2000.
    slider->setRange(sliderValue(minimum), sliderValue(maximum));
    return slider;
}

/// "Slower", the slider, "Faster".
QWidget *sliderRow(QSlider *slider) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SheetChrome::label(QStringLiteral("Slower"), TextStyle::caption, Tint::secondary));
    layout->addWidget(slider, 1);
    layout->addWidget(SheetChrome::label(QStringLiteral("Faster"), TextStyle::caption, Tint::secondary));
    return row;
}

/// The speaker's label in its column, 130 wide.
QLabel *speakerColumn(const QString &speaker) {
    QLabel *label = SheetChrome::label(speaker);
    label->setObjectName(QStringLiteral("speakerLabel"));
    // A fixed width lines up the pickers of every speaker row in a section, whatever the speakers'
    // names.
    label->setFixedWidth(130);
    return label;
}

} // namespace

SpeechAudioExportSheet::SpeechAudioExportSheet(AppModel &model, const QUuid &documentID, QWidget *parent)
    : QWidget(parent), model_(model), sheetModel_(model, documentID) {
    setObjectName(QStringLiteral("speechAudioExportSheetContent"));
    // The sheet never resizes. The sections scroll inside the form instead.
    setFixedSize(fixedWidth, fixedHeight);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    QLabel *icon = SheetChrome::symbol(QStringLiteral("waveform.and.person.filled"), 28, Tint::blue);
    icon->setObjectName(QStringLiteral("sheetSymbol"));
    // Empty until render puts in the subtitle of the selected engine.
    subtitle_ = SheetChrome::label({}, TextStyle::body, Tint::secondary);
    subtitle_->setObjectName(QStringLiteral("engineSubtitle"));
    stack->addWidget(SheetChrome::header(icon, QStringLiteral("Corrected Text as Speech"), subtitle_));
    stack->addWidget(SheetChrome::divider());

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("speechForm"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *formWidget = new QWidget;
    form_ = new QVBoxLayout(formWidget);
    form_->setContentsMargins(22, 14, 22, 14);
    form_->setSpacing(12);
    scroll->setWidget(formWidget);
    // Stretch 1 gives the scroll area all the height that the header, progress block, note and
    // button bar leave.
    stack->addWidget(scroll, 1);

    // Voice engine.
    QGroupBox *engines = section(QStringLiteral("Voice engine"), QStringLiteral("voiceEngineSection"));
    auto *engineColumn = new QVBoxLayout(engines);
    engineColumn->addWidget(SheetChrome::label(QStringLiteral("Export with")));
    auto *engineGroup = new QButtonGroup(this);
    // Indexed by the same position as allSpeechSynthesisEngines in the loop below, so each engine
    // takes its object name from its position here.
    const QString optionNames[] = {QStringLiteral("appleEngineOption"), QStringLiteral("kokoroEngineOption"),
                                   QStringLiteral("chatterboxEngineOption")};
    for (std::size_t index = 0; index < allSpeechSynthesisEngines.size(); ++index) {
        const SpeechSynthesisEngine engine = allSpeechSynthesisEngines[index];
        auto *option = new QRadioButton(SpeechAudioExportSheetModel::engineTitle(engine));
        option->setObjectName(optionNames[index]);
        engineGroup->addButton(option);
        engineOptions_[index] = option;
        engineColumn->addWidget(option);
        QLabel *detail = SheetChrome::label(SpeechAudioExportSheetModel::engineDetail(engine), TextStyle::caption,
                                            Tint::secondary);
        // The left margin of 24 sets the detail under its radio button's text rather than under
        // the button's circle.
        detail->setContentsMargins(24, 0, 0, 4);
        engineColumn->addWidget(detail);
        // Only a user's click emits clicked. Render's setChecked calls do not, so rendering never
        // writes the engine back to the model.
        connect(option, &QRadioButton::clicked, this, [this, engine] { sheetModel_.setSelectedEngine(engine); });
    }

    // System voices and their rate.
    appleVoices_ = section(QStringLiteral("System voices"), QStringLiteral("systemVoicesSection"));
    appleRows_ = new QVBoxLayout(appleVoices_);
    appleRate_ = section(QStringLiteral("Speech rate"), QStringLiteral("speechRateSection"));
    speechRate_ = rateSlider(QStringLiteral("speechRateSlider"), SpeechAudioExportSheetModel::minimumSpeechRate,
                             SpeechAudioExportSheetModel::maximumSpeechRate);
    // Divides back out of thousandths: a slider value of 1250 gives a rate of 1.25. Render sets
    // the value with signals blocked, so this runs only for the user's own moves.
    connect(speechRate_, &QSlider::valueChanged, this,
            [this](int value) { sheetModel_.setSpeechRate(static_cast<float>(value / sliderScale)); });
    (new QVBoxLayout(appleRate_))->addWidget(sliderRow(speechRate_));

    // Kokoro.
    kokoroInstall_ = section(QStringLiteral("Kokoro Swedish"), QStringLiteral("kokoroInstallSection"));
    kokoroBlock_ = new EngineInstallBlock;
    connect(kokoroBlock_, &EngineInstallBlock::downloadRequested, this,
            [this] { sheetModel_.install(SpeechSynthesisEngine::kokoro); });
    (new QVBoxLayout(kokoroInstall_))->addWidget(kokoroBlock_);
    kokoroVoices_ = section(QStringLiteral("Swedish voices"), QStringLiteral("kokoroVoicesSection"));
    kokoroRows_ = new QVBoxLayout(kokoroVoices_);
    kokoroSpeed_ = section(QStringLiteral("Speech rate"), QStringLiteral("kokoroSpeedSection"));
    kokoroSpeedSlider_ = rateSlider(QStringLiteral("kokoroSpeedSlider"), SpeechAudioExportSheetModel::minimumKokoroSpeed,
                                    SpeechAudioExportSheetModel::maximumKokoroSpeed);
    connect(kokoroSpeedSlider_, &QSlider::valueChanged, this,
            [this](int value) { sheetModel_.setKokoroSpeed(value / sliderScale); });
    (new QVBoxLayout(kokoroSpeed_))->addWidget(sliderRow(kokoroSpeedSlider_));

    // Chatterbox.
    chatterboxInstall_ = section(QStringLiteral("Chatterbox Multilingual V3"), QStringLiteral("chatterboxInstallSection"));
    chatterboxBlock_ = new EngineInstallBlock;
    connect(chatterboxBlock_, &EngineInstallBlock::downloadRequested, this,
            [this] { sheetModel_.install(SpeechSynthesisEngine::chatterbox); });
    (new QVBoxLayout(chatterboxInstall_))->addWidget(chatterboxBlock_);
    chatterboxLanguage_ = section(QStringLiteral("Language and pronunciation"), QStringLiteral("languageSection"));
    auto *languageColumn = new QVBoxLayout(chatterboxLanguage_);
    auto *pickerRow = new QHBoxLayout;
    pickerRow->addWidget(SheetChrome::label(QStringLiteral("Spoken language")));
    spokenLanguage_ = new QComboBox;
    spokenLanguage_->setObjectName(QStringLiteral("spokenLanguagePicker"));
    // Each entry shows the language's English name and carries its code as data. Render selects
    // the entry by that code.
    for (const QString &code : SpeechAudioExportSheetModel::chatterboxLanguageCodes())
        spokenLanguage_->addItem(LanguageLabel::english(code), code);
    // activated fires only for a user's choice. Render's select() therefore never sends the
    // language back to the model.
    connect(spokenLanguage_, &QComboBox::activated, this,
            [this](int index) { sheetModel_.setNeuralLanguageCode(spokenLanguage_->itemData(index).toString()); });
    pickerRow->addWidget(spokenLanguage_, 1);
    languageColumn->addLayout(pickerRow);
    swedishWarning_ = new QWidget;
    swedishWarning_->setObjectName(QStringLiteral("swedishWarning"));
    auto *warningColumn = new QVBoxLayout(swedishWarning_);
    warningColumn->setContentsMargins(0, 0, 0, 0);
    warningColumn->setSpacing(8);
    IconTextLabel *warningTitle =
        SheetChrome::tintedLabel({QStringLiteral("Swedish is experimental in Chatterbox"),
                                  QStringLiteral("exclamationmark.triangle.fill"), Tint::orange},
                                 TextStyle::callout);
    // Replaces the normal-weight callout font that tintedLabel set, so the warning's title stands
    // out above its paragraph.
    warningTitle->setTextFont(SheetChrome::font(TextStyle::callout, QFont::DemiBold));
    warningColumn->addWidget(warningTitle);
    warningColumn->addWidget(SheetChrome::paragraph(
        QStringLiteral("The model may produce a foreign accent or silent passages even with a Swedish voice sample. A "
                       "system voice is recommended for reliable Swedish speech."),
        TextStyle::caption, Tint::secondary));
    auto *switchToSystem = new QPushButton(QStringLiteral("Switch to System Voice"));
    switchToSystem->setObjectName(QStringLiteral("switchToSystemVoiceButton"));
    // Calls the model directly. The resulting change arrives back through changed and render.
    connect(switchToSystem, &QPushButton::clicked, &sheetModel_, &SpeechAudioExportSheetModel::switchToAppleVoice);
    warningColumn->addWidget(switchToSystem, 0, Qt::AlignLeft);
    languageColumn->addWidget(swedishWarning_);
    englishNote_ = SheetChrome::tintedLabel({QStringLiteral("English is the recommended language for Chatterbox."),
                                             QStringLiteral("checkmark.circle.fill"), Tint::green},
                                            TextStyle::caption);
    englishNote_->setObjectName(QStringLiteral("englishNote"));
    languageColumn->addWidget(englishNote_);
    experimentalNote_ =
        SheetChrome::tintedLabel({QStringLiteral("The selected language is experimental. Preview the finished file."),
                                  QStringLiteral("exclamationmark.triangle"), Tint::orange},
                                 TextStyle::caption);
    experimentalNote_->setObjectName(QStringLiteral("experimentalNote"));
    languageColumn->addWidget(experimentalNote_);
    chatterboxVoices_ = section(QStringLiteral("Voice profiles"), QStringLiteral("voiceProfilesSection"));
    sampleRows_ = new QVBoxLayout(chatterboxVoices_);

    // The footer's text stays empty until render sets the text for the selected engine.
    footer_ = SheetChrome::tintedLabel({{}, QStringLiteral("lock.shield"), Tint::secondary}, TextStyle::callout);
    footer_->setObjectName(QStringLiteral("engineFooter"));
    form_->addWidget(footer_);
    // Added after every section, so the stretch keeps the visible sections packed at the top when
    // render hides others.
    form_->addStretch(1);

    // Progress and buttons.
    progressBlock_ = new QWidget;
    progressBlock_->setObjectName(QStringLiteral("exportProgress"));
    auto *progressColumn = new QVBoxLayout(progressBlock_);
    progressColumn->setContentsMargins(22, 0, 22, 12);
    progressColumn->setSpacing(6);
    progress_ = new QProgressBar;
    // A range of 0 to 1000 matches sliderValue's thousandths, so a progress of 0.4 fills the bar
    // to 400.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progressColumn->addWidget(progress_);
    progressText_ = SheetChrome::label({}, TextStyle::caption, Tint::secondary);
    progressText_->setObjectName(QStringLiteral("progressText"));
    progressColumn->addWidget(progressText_);
    stack->addWidget(progressBlock_);
    // Why "Create M4A…" waits: the audio service is writing another file.
    runningExportNote_ = SheetChrome::tintedLabel(
        {{}, QStringLiteral("exclamationmark.triangle"), Tint::orange}, TextStyle::caption);
    runningExportNote_->setObjectName(QStringLiteral("runningExportNote"));
    // The side margins of 22 line the note up with the form and the progress block above it.
    runningExportNote_->setContentsMargins(22, 0, 22, 12);
    stack->addWidget(runningExportNote_);
    stack->addWidget(SheetChrome::divider());
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(18, 18, 18, 18);
    close_ = SheetChrome::closeButton();
    // Close and Cancel sit in the same place. Render shows Close while idle and Cancel while the
    // model is busy.
    connect(close_, &QPushButton::clicked, &sheetModel_, &SpeechAudioExportSheetModel::close);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    // Cancelling an export must not happen through a Return meant for the main action.
    SheetChrome::neverDefault(cancel_);
    connect(cancel_, &QPushButton::clicked, &sheetModel_, &SpeechAudioExportSheetModel::cancelExport);
    create_ = new QPushButton(QStringLiteral("Create M4A…"));
    create_->setObjectName(QStringLiteral("createButton"));
    // Becomes the dialog's default only in showEvent, once the sheet is inside its dialog.
    connect(create_, &QPushButton::clicked, &sheetModel_, &SpeechAudioExportSheetModel::startExport);
    bar->addWidget(close_);
    bar->addWidget(cancel_);
    bar->addStretch(1);
    bar->addWidget(create_);
    stack->addLayout(bar);

    // Connected before prepareOnAppear, so any change that call reports already re-renders. The
    // render after it covers the case where prepareOnAppear reports nothing.
    connect(&sheetModel_, &SpeechAudioExportSheetModel::changed, this, &SpeechAudioExportSheet::render);
    sheetModel_.prepareOnAppear();
    render();
}

// Also reached after a real close, which has already called disappear from hideEvent. The model
// then gets the call twice.
SpeechAudioExportSheet::~SpeechAudioExportSheet() { sheetModel_.disappear(); }

QGroupBox *SpeechAudioExportSheet::section(const QString &title, const QString &objectName) {
    auto *box = new QGroupBox(title);
    box->setObjectName(objectName);
    // Each section is appended to the form as it is created, so the order of the section() calls
    // in the constructor is the order on screen.
    form_->addWidget(box);
    return box;
}

// Collects the file patterns of every audio MIME type the system knows, with duplicates removed
// and sorted. It returns them as a single filter, such as "Audio files (*.flac *.mp3 …)".
QStringList SpeechAudioExportSheet::audioNameFilters() {
    QStringList patterns;
    for (const QMimeType &type : QMimeDatabase().allMimeTypes())
        if (type.name().startsWith(QLatin1String("audio/")))
            for (const QString &pattern : type.globPatterns())
                if (!patterns.contains(pattern))
                    patterns << pattern;
    patterns.sort();
    return {QStringLiteral("Audio files (%1)").arg(patterns.join(QLatin1Char(' ')))};
}

void SpeechAudioExportSheet::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Now inside its dialog: "Create M4A…" becomes the dialog's default.
    SheetChrome::makeDefault(create_);
}

void SpeechAudioExportSheet::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Minimizing hides the sheet for a while; only a real close stops its export.
    if (!event->spontaneous())
        sheetModel_.disappear();
}

void SpeechAudioExportSheet::saveVoiceSample(const QString &speaker) {
    // Each dialog below runs its own event loop, in which the sheet's export may end and close
    // the sheet: it is looked at again only while it is still there.
    const QPointer<SpeechAudioExportSheet> self(this);
    // The file chooser comes from the app model. An empty optional means the user cancelled.
    const std::optional<QString> clip = model_.fileChooser().chooseFileToOpen(
        {QStringLiteral("Save Voice Sample for ") + speaker,
         QStringLiteral("Choose a clear audio clip of approximately 5–20 seconds containing only the intended speaker."),
         QStringLiteral("Choose and Save"), audioNameFilters()});
    // An empty path counts as a cancel as well.
    if (!self || !clip || clip->isEmpty())
        return;
    const std::optional<QString> name =
        VoiceSampleNameDialog::ask(this, SpeechAudioExportSheetModel::suggestedSampleName(speaker, *clip));
    if (!self || !name)
        return;
    try {
        // The import can throw. Its message is then shown in the alert below, and the sheet stays
        // as it was.
        sheetModel_.importVoiceSample(speaker, *clip, *name);
    } catch (const std::exception &error) {
        // Held by a guard, as the sheet's child: freed once, whoever goes first.
        const QPointer<QMessageBox> alert =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("Save Voice Sample"),
                            QStringLiteral("The voice sample could not be saved"), QMessageBox::Ok, this);
        alert->setObjectName(QStringLiteral("voiceSampleErrorAlert"));
        alert->setInformativeText(QString::fromUtf8(error.what()));
        // The reason names the file: it is shown as written, never as markup. The message box
        // keeps its own text format for the main text only, so every label is set.
        for (QLabel *label : alert->findChildren<QLabel *>())
            label->setTextFormat(Qt::PlainText);
        // If the sheet is destroyed while this loop runs, the box is destroyed with it and the
        // guard turns null, so the delete below does nothing.
        alert->exec();
        delete alert;
    }
}

void SpeechAudioExportSheet::rebuildRows() {
    // Read once and used both for the change key and for building the rows.
    const QStringList speakers = sheetModel_.speakerLabels();
    const std::vector<SpeechVoiceOption> voices = sheetModel_.voiceOptions();
    const QList<SavedVoiceSample> samples = sheetModel_.savedSamples();
    QStringList key = speakers;
    for (const SpeechVoiceOption &voice : voices)
        key << voice.id;
    for (const SavedVoiceSample &sample : samples)
        key << sample.id.toString() << sample.name;
    // Joining with a control character keeps lists apart that would otherwise join the same, such
    // as "ab","c" and "a","bc", as long as no entry contains that character.
    const QString joined = key.join(QChar(0x1f));
    // With nothing changed, the rows and their widgets stay in place through the many renders of a
    // running export.
    if (joined == rowsKey_)
        return;
    rowsKey_ = joined;

    // Deletes the old pickers and buttons. Their connections go with them, since each is the
    // sender.
    SheetChrome::clear(appleRows_);
    // With no system voices there is nothing to pick, so the warning takes the place of every
    // speaker row.
    if (voices.empty()) {
        IconTextLabel *none = SheetChrome::tintedLabel({QStringLiteral("No installed system voices were found."),
                                                        QStringLiteral("exclamationmark.triangle"), Tint::orange});
        none->setObjectName(QStringLiteral("noVoicesWarning"));
        appleRows_->addWidget(none);
    }
    // An empty list when there are no voices, so no speaker gets a picker without entries.
    for (const QString &speaker : voices.empty() ? QStringList() : speakers) {
        auto *row = new QHBoxLayout;
        row->addWidget(speakerColumn(speaker));
        auto *picker = new QComboBox;
        picker->setObjectName(QStringLiteral("systemVoicePicker"));
        // The "speaker" property is how render later finds the speaker whose voice a picker shows.
        picker->setProperty("speaker", speaker);
        picker->setToolTip(QStringLiteral("Voice"));
        for (const SpeechVoiceOption &voice : voices)
            picker->addItem(voice.displayName(), voice.id);
        // The picker is captured to read its entry's data. The speaker is captured by value, so
        // the row keeps its own name.
        connect(picker, &QComboBox::activated, this, [this, picker, speaker](int index) {
            sheetModel_.setAppleVoice(speaker, picker->itemData(index).toString());
        });
        row->addWidget(picker, 1);
        auto *preview = new QToolButton;
        preview->setObjectName(QStringLiteral("previewButton"));
        preview->setAutoRaise(true);
        preview->setToolTip(QStringLiteral("Preview voice"));
        SymbolIcon::apply(preview, QStringLiteral("speaker.wave.2"));
        connect(preview, &QToolButton::clicked, this, [this, speaker] { sheetModel_.previewVoice(speaker); });
        row->addWidget(preview);
        appleRows_->addLayout(row);
    }

    SheetChrome::clear(kokoroRows_);
    for (const QString &speaker : speakers) {
        auto *row = new QHBoxLayout;
        row->addWidget(speakerColumn(speaker));
        auto *picker = new QComboBox;
        picker->setObjectName(QStringLiteral("kokoroVoicePicker"));
        picker->setProperty("speaker", speaker);
        picker->setToolTip(QStringLiteral("Voice"));
        // Each speaker's picker lists the same Kokoro voices. An entry shows the id and detail and
        // carries the id as data.
        for (const KokoroVoiceOption &voice : KokoroVoiceOption::all())
            picker->addItem(voice.id + QStringLiteral(" · ") + voice.detail, voice.id);
        connect(picker, &QComboBox::activated, this, [this, picker, speaker](int index) {
            sheetModel_.setKokoroVoice(speaker, picker->itemData(index).toString());
        });
        row->addWidget(picker, 1);
        kokoroRows_->addLayout(row);
    }
    kokoroRows_->addWidget(SheetChrome::tintedLabel(
        {QStringLiteral("The voices are preconfigured and do not require a personal voice sample."),
         QStringLiteral("person.wave.2"), Tint::secondary},
        TextStyle::caption));

    SheetChrome::clear(sampleRows_);
    for (const QString &speaker : speakers) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(speakerColumn(speaker));
        auto *picker = new QComboBox;
        picker->setObjectName(QStringLiteral("voiceSamplePicker"));
        picker->setProperty("speaker", speaker);
        picker->setToolTip(QStringLiteral("Voice sample"));
        // Entry 0 carries an empty id and stands for the default neural voice. Render falls back
        // to it.
        picker->addItem(QStringLiteral("Default neural voice"), QString());
        for (const SavedVoiceSample &sample : samples)
            picker->addItem(sample.name, sample.id.toString(QUuid::WithoutBraces));
        connect(picker, &QComboBox::activated, this, [this, picker, speaker](int index) {
            const QString id = picker->itemData(index).toString();
            // The empty id of entry 0 becomes no sample. Any other id becomes the sample's UUID.
            sheetModel_.setChatterboxSample(speaker, id.isEmpty() ? std::nullopt : std::optional<QUuid>(QUuid(id)));
        });
        row->addWidget(picker, 1);
        auto *saveNew = new QPushButton(QStringLiteral("Save New…"));
        saveNew->setObjectName(QStringLiteral("saveNewSampleButton"));
        saveNew->setProperty("speaker", speaker);
        // Opens the chooser and name dialogs for this row's speaker.
        connect(saveNew, &QPushButton::clicked, this, [this, speaker] { saveVoiceSample(speaker); });
        row->addWidget(saveNew);
        sampleRows_->addLayout(row);
    }
    sampleRows_->addWidget(SheetChrome::paragraph(
        QStringLiteral("The voice sample is saved in the Quillon voice library. Named speakers remember their "
                       "selection; for generic names such as Speaker 1, choose the sample from the list. Use another "
                       "person's voice only with their permission."),
        TextStyle::caption, Tint::secondary));
}

void SpeechAudioExportSheet::render() {
    const SpeechSynthesisEngine engine = sheetModel_.selectedEngine();
    subtitle_->setText(SpeechAudioExportSheetModel::subtitle(engine));
    for (std::size_t index = 0; index < allSpeechSynthesisEngines.size(); ++index)
        engineOptions_[index]->setChecked(allSpeechSynthesisEngines[index] == engine);
    // Runs before the pickers are selected below, so the lookups find the current rows.
    rebuildRows();

    const bool apple = engine == SpeechSynthesisEngine::apple;
    const bool kokoro = engine == SpeechSynthesisEngine::kokoro;
    const bool chatterbox = engine == SpeechSynthesisEngine::chatterbox;
    const EngineInstallState kokoroState = sheetModel_.installState(SpeechSynthesisEngine::kokoro);
    const EngineInstallState chatterboxState = sheetModel_.installState(SpeechSynthesisEngine::chatterbox);
    const bool kokoroInstalled = kokoroState.phase == EngineInstallState::Phase::installed;
    const bool chatterboxInstalled = chatterboxState.phase == EngineInstallState::Phase::installed;
    appleVoices_->setVisible(apple);
    appleRate_->setVisible(apple);
    kokoroInstall_->setVisible(kokoro);
    // The install section shows whenever Kokoro is chosen, so its block can offer the download.
    // The voices and speed appear only once the install state is installed.
    kokoroVoices_->setVisible(kokoro && kokoroInstalled);
    kokoroSpeed_->setVisible(kokoro && kokoroInstalled);
    chatterboxInstall_->setVisible(chatterbox);
    chatterboxLanguage_->setVisible(chatterbox && chatterboxInstalled);
    chatterboxVoices_->setVisible(chatterbox && chatterboxInstalled);
    kokoroBlock_->show(kokoroState);
    chatterboxBlock_->show(chatterboxState);

    // Each picker shows its speaker's voice from the model, or nothing if that voice is not
    // listed.
    for (QComboBox *picker : appleVoices_->findChildren<QComboBox *>())
        SheetChrome::select(picker, sheetModel_.appleVoice(picker->property("speaker").toString()));
    for (QComboBox *picker : kokoroVoices_->findChildren<QComboBox *>())
        SheetChrome::select(picker, sheetModel_.kokoroVoice(picker->property("speaker").toString()));
    for (QComboBox *picker : chatterboxVoices_->findChildren<QComboBox *>()) {
        const std::optional<QUuid> sample = sheetModel_.chatterboxSample(picker->property("speaker").toString());
        // No sample gives entry 0, the default voice. A listed sample gives its entry, and an
        // unlisted one gives -1, which the max below turns into 0.
        const int index = sample ? picker->findData(sample->toString(QUuid::WithoutBraces)) : 0;
        // A sample deleted meanwhile is no longer listed: the speaker gets the default voice.
        const QSignalBlocker blocker(picker);
        picker->setCurrentIndex(std::max(index, 0));
    }
    {
        // Without the blocker, setValue would send the rounded value back. A rate of 0.5004 would
        // be shown as 500 and stored as 0.5.
        const QSignalBlocker blocker(speechRate_);
        speechRate_->setValue(sliderValue(sheetModel_.speechRate()));
    }
    {
        const QSignalBlocker blocker(kokoroSpeedSlider_);
        kokoroSpeedSlider_->setValue(sliderValue(sheetModel_.kokoroSpeed()));
    }
    // The picker shows the model's language, or nothing when the code is not one of the listed
    // languages.
    SheetChrome::select(spokenLanguage_, sheetModel_.neuralLanguageCode());
    const SpeechAudioExportSheetModel::LanguageNote note =
        SpeechAudioExportSheetModel::languageNote(sheetModel_.neuralLanguageCode());
    // The model gives one note per language code, so at most one of the three blocks is visible.
    swedishWarning_->setVisible(note == SpeechAudioExportSheetModel::LanguageNote::swedishWarning);
    englishNote_->setVisible(note == SpeechAudioExportSheetModel::LanguageNote::englishRecommended);
    experimentalNote_->setVisible(note == SpeechAudioExportSheetModel::LanguageNote::experimental);
    footer_->setText(SpeechAudioExportSheetModel::footerText(engine));

    const bool busy = sheetModel_.isBusy();
    progressBlock_->setVisible(busy);
    // Clamped before scaling, so a progress outside 0 to 1 pins the bar to its ends. 0.4 becomes
    // 400.
    progress_->setValue(sliderValue(std::clamp(sheetModel_.progressValue(), 0.0, 1.0)));
    progressText_->setText(sheetModel_.progressText());
    const QString runningExport = sheetModel_.runningExportText();
    runningExportNote_->setText(runningExport);
    // The note shows only while the model reports another export writing a file.
    runningExportNote_->setVisible(!runningExport.isEmpty());
    close_->setVisible(!busy);
    cancel_->setVisible(busy);
    // The model decides whether an export can start. The button stays visible but disabled when it
    // cannot.
    create_->setEnabled(sheetModel_.isExportEnabled());
}

} // namespace quillon
