/*
 * The logic behind the speech export sheet: it stores per-speaker choices (system voice, Kokoro
 * voice, Chatterbox sample) plus rate, speed and spoken language, and derives everything else from
 * the application model's services. The constructor connects signals of the document list, the
 * audio export service, both neural engine services and the voice sample library to the one
 * changed() signal, so a view simply re-reads all values. prepareOnAppear seeds the per-speaker
 * maps from the document and the sample library. startExport snapshots the choices and runs the
 * export on a road; its completion clears the busy state and dismisses the sheet once a file was
 * written, while cancelExport and disappear stop only that export.
 */
#include "QuillonDesk/Sheets/SpeechAudioExportSheetModel.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Sheets/LanguageLabel.h"
#include "QuillonDesk/Sheets/ViewRoad.h"
#include "QuillonDesk/Speech/AudioExportService.h"
#include "QuillonDesk/Speech/KokoroSpeechService.h"
#include "QuillonDesk/Speech/KokoroVoiceOption.h"
#include "QuillonDesk/Speech/NeuralSpeechService.h"
#include "QuillonDesk/Speech/VoiceSampleLibrary.h"
#include "platform/synth/SpeechUtterance.h"

#include <QCollator>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace quillon {

SpeechAudioExportSheetModel::SpeechAudioExportSheetModel(AppModel &model, const QUuid &documentID,
                                                         std::function<void()> dismiss, QObject *parent)
    : QObject(parent), model_(model), documentID_(documentID), dismiss_(std::move(dismiss)),
      speechRate_(platform::synth::SpeechUtterance::defaultRate) {
    // With no dismiss callback, closing clears the app model's presentation flag; the lambda holds
    // the model by reference, as model_ does.
    if (!dismiss_)
        dismiss_ = [&model] { model.setSpeechAudioExportPresented(false); };
    // Service notifications collapse into one signal: listeners re-read every derived value
    // instead of tracking which one moved.
    const auto refresh = [this] { emit changed(); };
    connect(&model_, &AppModel::documentsChanged, this, refresh);
    AudioExportService &audio = model_.audioExportService();
    connect(&audio, &AudioExportService::isExportingChanged, this, refresh);
    connect(&audio, &AudioExportService::progressChanged, this, refresh);
    // Both neural services are handled through their common SpeechEngineService base, so each gets
    // the same five connections.
    for (SpeechEngineService *engine : {static_cast<SpeechEngineService *>(&model_.kokoroSpeechService()),
                                        static_cast<SpeechEngineService *>(&model_.neuralSpeechService())}) {
        connect(engine, &SpeechEngineService::isInstallingChanged, this, refresh);
        connect(engine, &SpeechEngineService::isGeneratingChanged, this, refresh);
        connect(engine, &SpeechEngineService::progressChanged, this, refresh);
        connect(engine, &SpeechEngineService::stageChanged, this, refresh);
        connect(engine, &SpeechEngineService::lastErrorChanged, this, refresh);
    }
    connect(&model_.voiceSampleLibrary(), &VoiceSampleLibrary::samplesChanged, this, refresh);
}

SpeechAudioExportSheetModel::~SpeechAudioExportSheetModel() = default;

// ---- State ----

void SpeechAudioExportSheetModel::setSelectedEngine(SpeechSynthesisEngine engine) {
    // Equal values return early so changed() fires only on a real change.
    if (engine == selectedEngine_)
        return;
    selectedEngine_ = engine;
    emit changed();
}

void SpeechAudioExportSheetModel::setNeuralLanguageCode(const QString &code) {
    if (code == neuralLanguageCode_)
        return;
    neuralLanguageCode_ = code;
    emit changed();
}

void SpeechAudioExportSheetModel::setSpeechRate(float rate) {
    // Clamping comes before the comparison: setSpeechRate(0.9) stores 0.62, and a later call with
    // 1.0 clamps to the same 0.62 and emits nothing.
    const float clamped = std::clamp(rate, minimumSpeechRate, maximumSpeechRate);
    if (clamped == speechRate_)
        return;
    speechRate_ = clamped;
    emit changed();
}

void SpeechAudioExportSheetModel::setKokoroSpeed(double speed) {
    const double clamped = std::clamp(speed, minimumKokoroSpeed, maximumKokoroSpeed);
    if (clamped == kokoroSpeed_)
        return;
    kokoroSpeed_ = clamped;
    emit changed();
}

QString SpeechAudioExportSheetModel::appleVoice(const QString &speaker) const {
    // A stored choice wins; otherwise the first voice option is shown but not stored, so an export
    // sends only explicit or prepared assignments.
    if (const auto stored = voiceIDsBySpeaker_.constFind(speaker); stored != voiceIDsBySpeaker_.constEnd())
        return *stored;
    const std::vector<SpeechVoiceOption> options = voiceOptions();
    return options.empty() ? QString() : options.front().id;
}

void SpeechAudioExportSheetModel::setAppleVoice(const QString &speaker, const QString &voiceID) {
    // Both checks are needed because value() returns an empty string for a missing key: storing ""
    // for an unknown speaker must still insert the entry and emit.
    if (voiceIDsBySpeaker_.value(speaker) == voiceID && voiceIDsBySpeaker_.contains(speaker))
        return;
    voiceIDsBySpeaker_.insert(speaker, voiceID);
    emit changed();
}

QString SpeechAudioExportSheetModel::kokoroVoice(const QString &speaker) const {
    // A speaker without an entry reads as the default Kokoro voice; nothing is inserted.
    return kokoroVoiceIDsBySpeaker_.value(speaker, KokoroVoiceOption::defaultVoiceID());
}

void SpeechAudioExportSheetModel::setKokoroVoice(const QString &speaker, const QString &voiceID) {
    if (kokoroVoiceIDsBySpeaker_.value(speaker) == voiceID && kokoroVoiceIDsBySpeaker_.contains(speaker))
        return;
    kokoroVoiceIDsBySpeaker_.insert(speaker, voiceID);
    emit changed();
}

std::optional<QUuid> SpeechAudioExportSheetModel::chatterboxSample(const QString &speaker) const {
    if (const auto stored = chatterboxSampleIDsBySpeaker_.constFind(speaker);
        stored != chatterboxSampleIDsBySpeaker_.constEnd())
        return *stored;
    return std::nullopt;
}

void SpeechAudioExportSheetModel::setChatterboxSample(const QString &speaker, const std::optional<QUuid> &sampleID) {
    // A nullopt sample removes the entry, which chatterboxSample then reports as no sample.
    if (sampleID)
        chatterboxSampleIDsBySpeaker_.insert(speaker, *sampleID);
    else
        chatterboxSampleIDsBySpeaker_.remove(speaker);
    // Generic labels ("Speaker 2") name different people in different transcripts: only names are remembered.
    if (isNamedSpeaker(speaker))
        model_.voiceSampleLibrary().setPreferredSample(sampleID, speaker);
    emit changed();
}

// ---- Derived values ----

QStringList SpeechAudioExportSheetModel::speakerLabels() const {
    const TranscriptDocument *document = model_.document(documentID_);
    // Without the document the names come from an empty segment list.
    return AudioExportService::speakerNames(document ? document->segments : std::vector<TranscriptSegment>{});
}

std::vector<SpeechVoiceOption> SpeechAudioExportSheetModel::voiceOptions() const {
    const TranscriptDocument *document = model_.document(documentID_);
    // Without the document the user's locale name, such as "sv_SE", decides which voices come
    // first.
    return model_.audioExportService().voiceOptions(document ? document->languageCode : QLocale().name());
}

QList<SavedVoiceSample> SpeechAudioExportSheetModel::savedSamples() const {
    return model_.voiceSampleLibrary().samples();
}

// Both must hold: this sheet started an export, and that engine's service still reports it as
// running.
bool SpeechAudioExportSheetModel::isBusy() const {
    // Only the sheet's own export counts: the audio service also writes "Original Audio as M4A…",
    // which the sheet neither shows nor stops.
    return exportingEngine_ && isSpeaking(*exportingEngine_);
}

QString SpeechAudioExportSheetModel::runningExportText() const {
    // Only the system voices share their service with another export; while the sheet's own export
    // runs the text stays empty so the progress shows instead.
    if (selectedEngine_ != SpeechSynthesisEngine::apple || isBusy())
        return {};
    return model_.audioExportService().runningExportText();
}

bool SpeechAudioExportSheetModel::isSpeaking(SpeechSynthesisEngine engine) const {
    switch (engine) {
    case SpeechSynthesisEngine::apple:
        // The service writes one file at a time, so a spoken export running while the sheet's
        // own runs is that one; an export of the original audio never is.
        return model_.audioExportService().runningExport() == AudioExportService::RunningExport::speech;
    case SpeechSynthesisEngine::kokoro: return model_.kokoroSpeechService().isGenerating();
    case SpeechSynthesisEngine::chatterbox: return model_.neuralSpeechService().isGenerating();
    }
    // Reached only for a value outside the three listed engines.
    return false;
}

double SpeechAudioExportSheetModel::progressValue() const {
    // The system voices report through the audio export service; the neural engines through their
    // own service.
    if (selectedEngine_ == SpeechSynthesisEngine::apple)
        return model_.audioExportService().progress();
    return engineService(selectedEngine_).progress();
}

QString SpeechAudioExportSheetModel::progressText() const {
    if (selectedEngine_ == SpeechSynthesisEngine::apple)
        return QStringLiteral("Creating spoken audio…");
    return engineService(selectedEngine_).stage();
}

bool SpeechAudioExportSheetModel::canExport() const {
    if (selectedEngine_ == SpeechSynthesisEngine::apple)
        return !voiceOptions().empty();
    // For the neural engines installation alone decides; a missing voice sample just means the
    // default neural voice.
    return engineService(selectedEngine_).isInstalled();
}

EngineInstallState SpeechAudioExportSheetModel::installState(SpeechSynthesisEngine engine) const {
    return EngineInstallState::of(engine, engineService(engine));
}

const SpeechEngineService &SpeechAudioExportSheetModel::engineService(SpeechSynthesisEngine engine) const {
    // Every engine other than kokoro, apple included, maps to the neural (Chatterbox) service.
    if (engine == SpeechSynthesisEngine::kokoro)
        return model_.kokoroSpeechService();
    return model_.neuralSpeechService();
}

// ---- Texts ----

QString SpeechAudioExportSheetModel::subtitle(SpeechSynthesisEngine engine) {
    switch (engine) {
    case SpeechSynthesisEngine::apple: return QStringLiteral("Fast export using installed system voices.");
    case SpeechSynthesisEngine::kokoro:
        return QStringLiteral("More natural Swedish speech using preconfigured local voices.");
    case SpeechSynthesisEngine::chatterbox:
        return QStringLiteral("Voice cloning from saved voice samples; best for English.");
    }
    return {};
}

QString SpeechAudioExportSheetModel::footerText(SpeechSynthesisEngine engine) {
    switch (engine) {
    case SpeechSynthesisEngine::apple: return QStringLiteral("The audio is created by the system and exported as M4A.");
    case SpeechSynthesisEngine::kokoro:
        return QStringLiteral("Kokoro generation happens entirely locally and requires no API credits.");
    case SpeechSynthesisEngine::chatterbox:
        return QStringLiteral("All generation happens locally. Chatterbox embeds an inaudible AI watermark.");
    }
    return {};
}

QString SpeechAudioExportSheetModel::engineTitle(SpeechSynthesisEngine engine) { return displayName(engine); }

QString SpeechAudioExportSheetModel::engineDetail(SpeechSynthesisEngine engine) {
    switch (engine) {
    case SpeechSynthesisEngine::apple: return QStringLiteral("Fast · installed system voices");
    case SpeechSynthesisEngine::kokoro: return QStringLiteral("10 preconfigured Swedish neural voices");
    case SpeechSynthesisEngine::chatterbox: return QStringLiteral("Best for English · other languages experimental");
    }
    return {};
}

// ---- Chatterbox ----

QStringList SpeechAudioExportSheetModel::chatterboxLanguageCodes() {
    // The three fixed codes lead in this order and are skipped from the rest, so none appears
    // twice.
    const QStringList first{QStringLiteral("en"), QStringLiteral("sv"), QStringLiteral("de")};
    struct Named {
        QString code;
        QString name;
    };
    std::vector<Named> rest;
    for (const QString &code : NeuralSpeechService::supportedLanguageCodes())
        if (!first.contains(code))
            rest.push_back({code, LanguageLabel::english(code)});
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The codes come from a set: ties fall back to the code so the order never depends on hashing.
    std::sort(rest.begin(), rest.end(), [&](const Named &a, const Named &b) {
        const int order = collator.compare(a.name, b.name);
        return order != 0 ? order < 0 : a.code < b.code;
    });
    QStringList codes = first;
    for (const Named &entry : rest)
        codes.append(entry.code);
    return codes;
}

SpeechAudioExportSheetModel::LanguageNote SpeechAudioExportSheetModel::languageNote(const QString &code) {
    if (code == QLatin1String("sv"))
        return LanguageNote::swedishWarning;
    if (code == QLatin1String("en"))
        return LanguageNote::englishRecommended;
    return LanguageNote::experimental;
}

bool SpeechAudioExportSheetModel::isNamedSpeaker(const QString &speaker) {
    // "  Speaker 2 " becomes "speaker 2" and counts as generic, as does "Narrator"; "Host" counts
    // as named.
    const QString label = speaker.trimmed().toLower();
    return !label.startsWith(QLatin1String("speaker")) && label != QLatin1String("narrator");
}

QString SpeechAudioExportSheetModel::suggestedSampleName(const QString &speaker, const QString &clipPath) {
    // Unlike isNamedSpeaker this test is case-sensitive and untrimmed: "speaker 1" is proposed as
    // its own label, "Speaker 1" gets the clip's base name.
    if (speaker.startsWith(QLatin1String("Speaker")))
        return QFileInfo(clipPath).completeBaseName();
    return speaker;
}

void SpeechAudioExportSheetModel::importVoiceSample(const QString &speaker, const QString &clipPath,
                                                    const QString &name) {
    // If importSample throws, the lines below never run, so the map and the preferred sample stay
    // as they were.
    const SavedVoiceSample sample = model_.voiceSampleLibrary().importSample(clipPath, name);
    chatterboxSampleIDsBySpeaker_.insert(speaker, sample.id);
    if (isNamedSpeaker(speaker))
        model_.voiceSampleLibrary().setPreferredSample(sample.id, speaker);
    emit changed();
}

// ---- Operations ----

void SpeechAudioExportSheetModel::prepareOnAppear() {
    const TranscriptDocument *document = model_.document(documentID_);
    if (!document)
        return;
    // Each appearance replaces all three per-speaker maps, discarding choices made during an
    // earlier showing.
    voiceIDsBySpeaker_ = model_.audioExportService().defaultVoiceAssignments(*document);
    const QStringList speakers = AudioExportService::speakerNames(document->segments);
    kokoroVoiceIDsBySpeaker_ = KokoroSpeechService::defaultVoiceAssignments(speakers);
    // Samples start empty; only named speakers get the sample the library remembers, generic
    // labels keep the default neural voice.
    chatterboxSampleIDsBySpeaker_.clear();
    for (const QString &speaker : speakers) {
        if (!isNamedSpeaker(speaker))
            continue;
        if (const std::optional<QUuid> preferred = model_.voiceSampleLibrary().preferredSampleID(speaker))
            chatterboxSampleIDsBySpeaker_.insert(speaker, *preferred);
    }
    // The spoken language changes only when the document's language maps to a code Chatterbox
    // supports; otherwise the current value, initially "sv", stays.
    const QString language = NeuralSpeechService::languageCode(document->languageCode);
    if (NeuralSpeechService::supportedLanguageCodes().contains(language))
        neuralLanguageCode_ = language;
    emit changed();
}

void SpeechAudioExportSheetModel::startExport() {
    // Starting again cancels the previous task; its completion then fails the identity check below
    // and does nothing.
    if (exportTask_)
        exportTask_->cancel();
    // The choices are copied into locals so the work lambda uses no member of this object, and
    // later edits in the sheet do not reach a running export.
    AppModel *model = &model_;
    const QUuid documentID = documentID_;
    const SpeechSynthesisEngine engine = selectedEngine_;
    // The choices go out exactly as stored: the pickers' display fallbacks are never written in.
    const QMap<QString, QString> voices = voiceIDsBySpeaker_;
    const QMap<QString, QString> kokoroVoices = kokoroVoiceIDsBySpeaker_;
    const QMap<QString, QUuid> samples = chatterboxSampleIDsBySpeaker_;
    const QString language = neuralLanguageCode_;
    const float rate = speechRate_;
    const double speed = kokoroSpeed_;
    // Only the export started last may end the sheet's busy state or close it.
    auto self = std::make_shared<std::shared_ptr<RoadTask>>();
    // Set before the task starts so isBusy can report the export at once.
    exportingEngine_ = engine;
    exportTask_ = ViewRoad::run(
        model_, this,
        [=](std::stop_token stop) {
            switch (engine) {
            case SpeechSynthesisEngine::apple: return model->exportSpeechAudio(documentID, voices, rate, stop);
            case SpeechSynthesisEngine::kokoro:
                return model->exportKokoroSpeechAudio(documentID, kokoroVoices, speed, stop);
            case SpeechSynthesisEngine::chatterbox:
                return model->exportNeuralSpeechAudio(documentID, samples, language, stop);
            }
            return false;
        },
        [this, self](bool written) {
            // A superseded export's completion neither clears the busy state nor closes the sheet.
            if (exportTask_ != *self)
                return;
            exportingEngine_.reset();
            emit changed();
            // Only a written file closes the sheet; a cancelled or failed export leaves it open
            // with its choices.
            if (written)
                dismiss_();
        });
    *self = exportTask_;
    // If run returns no task, nothing will complete, so the busy state is cleared here.
    if (!exportTask_)
        exportingEngine_.reset();
}

void SpeechAudioExportSheetModel::cancelExport() {
    // Without an export of its own the call does nothing, so Cancel never touches installations or
    // other exports.
    if (!exportingEngine_)
        return;
    // The stop reaches the service's export through the road; the audio service's own cancel
    // would also end an export of the original audio that runs beside it.
    if (exportTask_)
        exportTask_->cancel();
    // An engine's cancel ends at once what it speaks, but also its installation, which may not be
    // this sheet's to stop: it is used only while the engine speaks for this sheet.
    SpeechEngineService *engine = nullptr;
    if (*exportingEngine_ == SpeechSynthesisEngine::kokoro)
        engine = &model_.kokoroSpeechService();
    else if (*exportingEngine_ == SpeechSynthesisEngine::chatterbox)
        engine = &model_.neuralSpeechService();
    if (engine && engine->isGenerating())
        engine->cancel();
}

void SpeechAudioExportSheetModel::previewVoice(const QString &speaker) {
    // For speaker "Host" this speaks "This is the voice for Host." with appleVoice's result, which
    // may be the first option's fallback or empty.
    model_.audioExportService().previewVoice(appleVoice(speaker),
                                             QStringLiteral("This is the voice for ") + speaker + QLatin1Char('.'));
}

void SpeechAudioExportSheetModel::install(SpeechSynthesisEngine engine) {
    // Any engine other than kokoro, apple included, installs the neural service.
    SpeechEngineService *service = engine == SpeechSynthesisEngine::kokoro
                                       ? static_cast<SpeechEngineService *>(&model_.kokoroSpeechService())
                                       : static_cast<SpeechEngineService *>(&model_.neuralSpeechService());
    // Unlike the export, no sheet object and no completion are passed, so nothing here follows or
    // ends the installation.
    ViewRoad::start(model_, [service](std::stop_token stop) { service->install(stop); });
}

void SpeechAudioExportSheetModel::close() { dismiss_(); }

void SpeechAudioExportSheetModel::disappear() {
    // std::exchange makes the body run once: a second call sees true and returns.
    if (std::exchange(disappeared_, true))
        return;
    // A voice preview belongs to the sheet: it ends with it, while an export of the original
    // audio beside it runs on.
    model_.audioExportService().stopPreview();
    cancelExport();
}

} // namespace quillon
