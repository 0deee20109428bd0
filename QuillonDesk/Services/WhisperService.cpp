/*
 * Manages local speech-recognition models and runs file transcriptions with them. It keeps a fixed
 * catalogue of model descriptors, a registry of installed model folders stored as compact JSON in
 * QSettings, per-model download progress and errors, and the engine of the transcription now
 * running. Discovery, download and transcription run on the caller's worker thread and hand every
 * change to observable state to the GUI thread through MainThread; `lock_` guards the fields both
 * sides touch (selected id, installed models, active run, running downloads). A transcription
 * loads an engine from an installed folder, drops weak segments by fixed thresholds, posts the
 * rest, and can post a second, speaker-labelled version.
 */
#include "QuillonDesk/Services/WhisperService.h"

#include "Murmelo/Engine/Murmelo.h"
#include "QuillonDesk/Services/ApplicationFolders.h"
#include "QuillonDesk/Services/MainThread.h"
#include "QuillonDesk/Services/ModelAvailability.h"
#include "QuillonDesk/Services/ModelFolderGuard.h"
#include "QuillonDesk/Services/RecognitionLanguage.h"
#include "QuillonDesk/Services/SpeakerDiarizationService.h"
#include "QuillonDesk/Services/WhisperServiceError.h"
#include "VentrixCore/Core/Cancellation.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>

#include <cmath>
#include <system_error>

namespace quillon {

namespace {

// Segments shorter than this many seconds are dropped by makeSegment; for example start 1.0 and
// end 1.1 gives 0.1 s and is dropped.
constexpr double minimumDuration = 0.12;
// This floor and the compression ceiling below hold the same values as the engine's own thresholds
// in decodingOptions, so segments the engine keeps are checked again here.
constexpr float minimumAverageLogProbability = -0.8f;
constexpr float maximumCompressionRatio = 2.4f;
// A rate ceiling in words per second: 8 words in 1.0 s is 8 per second and is dropped.
constexpr double maximumWordsPerSecond = 6.5;
// A segment of at most 2 words lasting at most 1.2 s counts as short and must also pass the two
// stricter tests below.
constexpr int shortSegmentWords = 2;
constexpr double shortSegmentSeconds = 1.2;
constexpr float shortSegmentMinimumAverageLogProbability = -0.5f;
constexpr float shortSegmentMinimumWordProbability = 0.62f;

} // namespace

/// One transcription's engine, held as the active pipeline while the transcription runs.
struct WhisperService::Run {
    // Shared so that activePipeline callers and the transcription's own cleanup can hold the same
    // engine.
    std::shared_ptr<murmelo::Murmelo> engine;
};

// Falls back to an owned QSettings, the library's default endpoint and a "WhisperModels" folder
// under the data root; every catalogue id starts as offered until discovery narrows the set.
WhisperService::WhisperService(Environment environment, QObject *parent) : QObject(parent), environment_(std::move(environment)) {
    if (!environment_.settings) ownedSettings_ = std::make_unique<QSettings>();
    if (environment_.endpoint.empty()) environment_.endpoint = std::string(murmelo::modelEndpointDefault);
    modelsDirectory_ = environment_.modelsDirectory.isEmpty() ? QDir(ApplicationFolders::dataRoot()).filePath("WhisperModels")
                                                              : environment_.modelsDirectory;
    for (const auto &model : modelCatalog()) availableModelIDs_.insert(model.id);

    // A stored selection is taken as it is, without checking that it is installed; the default id
    // is used only when nothing was ever stored.
    const QVariant stored = settings().value(selectedModelKey);
    ModelPaths installed;
    for (const auto &[id, path] : loadInstalledModels().asKeyValueRange()) {
        // A folder removed while the application was closed is forgotten.
        if (QFileInfo::exists(path)) installed.insert(id, path);
    }
    {
        std::lock_guard guard(lock_);
        selectedModelID_ = stored.isValid() ? stored.toString() : QString::fromLatin1(defaultModelID);
        installedModels_ = std::move(installed);
    }
    // Writing the filtered registry back at once removes the forgotten folders from the settings
    // too.
    saveInstalledModels();
}

WhisperService::~WhisperService() = default;

// The constructor makes sure one of the two settings objects exists.
QSettings &WhisperService::settings() const { return environment_.settings ? *environment_.settings : *ownedSettings_; }

// Built once on first use; this order is the order availableModels returns.
const QList<WhisperModelDescriptor> &WhisperService::modelCatalog() {
    static const QList<WhisperModelDescriptor> catalog = {
        {"tiny", "Tiny", QString::fromUtf8("Fastest · multilingual"), QString::fromUtf8("≈ 75 MB"), false},
        {"base", "Base", QString::fromUtf8("Fast · multilingual"), QString::fromUtf8("≈ 145 MB"), false},
        {"small", "Small", QString::fromUtf8("Balanced · multilingual"), QString::fromUtf8("≈ 500 MB"), false},
        {"large-v3-v20240930_626MB", "Large v3 Turbo", QString::fromUtf8("Highest accuracy · multilingual"), QString::fromUtf8("≈ 626 MB"),
         true},
        {"large-v3-v20240930_turbo", "Large v3 Turbo (full)", QString::fromUtf8("Maximum quality for powerful computers"),
         QString::fromUtf8("≈ 1.5 GB"), false},
        {"tiny.en", "Tiny English", QString::fromUtf8("Fastest · English only"), QString::fromUtf8("≈ 75 MB"), false},
        {"base.en", "Base English", QString::fromUtf8("Fast · English only"), QString::fromUtf8("≈ 145 MB"), false},
        {"small.en", "Small English", QString::fromUtf8("Balanced · English only"), QString::fromUtf8("≈ 500 MB"), false},
    };
    return catalog;
}

// ---- Observable fields --------------------------------------------------------------------------

WhisperService::ModelPaths WhisperService::installedModels() const {
    // Returns a copy under the lock, so the caller can iterate it on any thread without holding
    // the lock.
    std::lock_guard guard(lock_);
    return installedModels_;
}

QString WhisperService::selectedModelID() const {
    std::lock_guard guard(lock_);
    return selectedModelID_;
}

// The signal is emitted outside the lock because the getters take the same non-recursive mutex,
// and a slot that reads them would otherwise deadlock; the setting is written even when the id did
// not change.
void WhisperService::setSelectedModelID(const QString &id) {
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        changed = selectedModelID_ != id;
        selectedModelID_ = id;
    }
    if (changed) emit selectedModelIDChanged(id);
    settings().setValue(selectedModelKey, id);
}

// Compares and swaps under the lock and emits only after releasing it, for the same reason as
// setSelectedModelID.
void WhisperService::setInstalledModels(ModelPaths value) {
    {
        std::lock_guard guard(lock_);
        if (installedModels_ == value) return;
        installedModels_ = std::move(value);
    }
    emit installedModelsChanged();
}

// This setter and the three below take no lock; in this file each is only called from code handed
// to MainThread, or, for the available ids, from the constructor.
void WhisperService::setDownloadProgress(ModelFractions value) {
    if (downloadProgress_ == value) return;
    downloadProgress_ = std::move(value);
    emit downloadProgressChanged();
}

void WhisperService::setDownloadErrors(ModelMessages value) {
    if (downloadErrors_ == value) return;
    downloadErrors_ = std::move(value);
    emit downloadErrorsChanged();
}

void WhisperService::setIsDiscoveringModels(bool value) {
    if (isDiscoveringModels_ == value) return;
    isDiscoveringModels_ = value;
    emit isDiscoveringModelsChanged(value);
}

void WhisperService::setAvailableModelIDs(QSet<QString> value) {
    if (availableModelIDs_ == value) return;
    availableModelIDs_ = std::move(value);
    emit availableModelIDsChanged();
}

// Called from the worker thread by transcribe; the signal is handed to the GUI thread, and the
// QPointer skips it when the service is already gone.
void WhisperService::setActivePipeline(std::shared_ptr<Run> run) {
    {
        std::lock_guard guard(lock_);
        activeRun_ = std::move(run);
    }
    // Always announced, as the engine object it names may differ even when both are set.
    QPointer<WhisperService> self(this);
    MainThread::run(this, [self] {
        if (self) emit self->activePipelineChanged();
    });
}

std::shared_ptr<murmelo::Murmelo> WhisperService::activePipeline() const {
    std::lock_guard guard(lock_);
    // The returned pointer keeps the engine alive for the caller even after the run is released.
    return activeRun_ ? activeRun_->engine : nullptr;
}

QList<WhisperModelDescriptor> WhisperService::availableModels() const {
    QList<WhisperModelDescriptor> models;
    for (const auto &model : modelCatalog()) {
        // Filters the catalogue rather than the set, so the catalogue's order is kept.
        if (availableModelIDs_.contains(model.id)) models.append(model);
    }
    return models;
}

// ---- Registry -----------------------------------------------------------------------------------

void WhisperService::saveInstalledModels() {
    QJsonObject object;
    for (const auto &[id, path] : installedModels().asKeyValueRange()) object.insert(id, path);
    // Stored as one JSON object mapping id to folder path.
    settings().setValue(installedModelsKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

WhisperService::ModelPaths WhisperService::loadInstalledModels() const {
    ModelPaths models;
    // A missing key yields an empty byte array, which does not parse to an object, so the registry
    // starts empty.
    const QJsonDocument document = QJsonDocument::fromJson(settings().value(installedModelsKey).toByteArray());
    if (!document.isObject()) return models;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Only an object of strings decodes; anything else gives an empty registry.
        if (!it.value().isString()) return {};
        models.insert(it.key(), it.value().toString());
    }
    return models;
}

// ---- Library --------------------------------------------------------------------------------------

void WhisperService::refreshAvailableModels(std::stop_token stop) {
    // The exchange lets only one discovery run at a time; a second call returns at once, and the
    // catch below makes sure the flag is always cleared at the end.
    if (discovering_.exchange(true)) return;
    QPointer<WhisperService> self(this);
    MainThread::run(this, [self] {
        if (self) self->setIsDiscoveringModels(true);
    });
    std::optional<QSet<QString>> offered;
    try {
        ventrix::throwIfCancelled(stop);
        QSet<QString> catalogue;
        for (const auto &model : modelCatalog()) catalogue.insert(model.id);
        QSet<QString> matching;
        for (const auto &name : fetchAvailableModelNames()) {
            const QString id = QString::fromStdString(name);
            if (catalogue.contains(id)) matching.insert(id);
        }
        // No matching name at all leaves the offered set unchanged rather than offering nothing.
        if (!matching.isEmpty()) offered = std::move(matching);
    } catch (...) {
        // Discovery is a refinement: without it every catalogue entry stays offered.
    }
    // Applies the result on the GUI thread and always ends the discovering state, whether
    // discovery succeeded or not.
    MainThread::run(this, [self, offered] {
        if (!self) return;
        if (offered) self->setAvailableModelIDs(*offered);
        self->setIsDiscoveringModels(false);
    });
    discovering_ = false;
}

void WhisperService::downloadModel(const WhisperModelDescriptor &model, std::stop_token stop) {
    const QString id = model.id;
    quint64 token = 0;
    {
        std::lock_guard guard(lock_);
        // A second download of a model already downloading returns at once; each download gets a
        // fresh token so its progress reports can be told apart from an earlier download's.
        if (!runningDownloads_.insert(id).second) return;
        token = ++nextDownloadToken_;
    }
    QPointer<WhisperService> self(this);
    // Clears the model's previous error and shows it at zero progress before any work starts.
    MainThread::run(this, [self, id, token] {
        if (!self) return;
        self->downloadTokens_[id] = token;
        auto errors = self->downloadErrors_;
        errors.remove(id);
        self->setDownloadErrors(errors);
        auto progress = self->downloadProgress_;
        progress.insert(id, 0.0);
        self->setDownloadProgress(progress);
    });

    std::optional<QString> folder;
    std::optional<QString> failure;
    try {
        std::error_code error;
        std::filesystem::create_directories(modelsDirectory_.toStdString(), error);
        if (error) throw std::system_error(error, "The models folder could not be created");
        // Called by the engine during the download; each fraction is posted to the GUI thread and
        // checked against the current token there.
        const auto reportProgress = [self, id, token](double fraction) {
            if (!self) return;
            MainThread::post(self.data(), [self, id, token, fraction] {
                // A report that arrives after its download ended (or from an earlier download of
                // the same model) is dropped, so no key outlives its download.
                const auto current = self->downloadTokens_.find(id);
                if (current == self->downloadTokens_.end() || current->second != token) return;
                auto progress = self->downloadProgress_;
                progress.insert(id, fraction);
                self->setDownloadProgress(progress);
            });
        };
        // A model converted elsewhere and placed at "<models folder>/<id>" is installed as it is.
        folder = ModelAvailability::whisperModelFolder(QDir(modelsDirectory_).filePath(id));
        // Only when no usable local folder exists is the model fetched, reporting progress and
        // honouring `stop`.
        if (!folder) folder = QString::fromStdString(downloadModelFolder(id.toStdString(), reportProgress, stop).string());
    } catch (const ventrix::CancellationError &) {
        // A cancelled download is no failure: nothing is recorded.
    } catch (const std::exception &error) {
        // A model the hub does not offer gets the explanatory message naming the local folder; any
        // other error shows its own text.
        failure = ModelAvailability::isNotOffered(error) ? notOfferedMessage(model) : QString::fromUtf8(error.what());
    }

    // On success the folder is registered, selected and persisted; the token is erased only when
    // it still belongs to this download, and progress is removed in every case.
    MainThread::run(this, [self, id, token, folder, failure] {
        if (!self) return;
        if (folder) {
            auto installed = self->installedModels();
            installed.insert(id, *folder);
            self->setInstalledModels(installed);
            self->setSelectedModelID(id);
            self->saveInstalledModels();
        }
        const auto current = self->downloadTokens_.find(id);
        if (current != self->downloadTokens_.end() && current->second == token) self->downloadTokens_.erase(current);
        auto progress = self->downloadProgress_;
        progress.remove(id);
        self->setDownloadProgress(progress);
        if (failure) {
            auto errors = self->downloadErrors_;
            errors.insert(id, *failure);
            self->setDownloadErrors(errors);
        }
    });
    // Erased last, after the final update has been handed to MainThread, so the same model can be
    // downloaded again from here on.
    std::lock_guard guard(lock_);
    runningDownloads_.erase(id);
}

void WhisperService::deleteModel(const WhisperModelDescriptor &model) {
    const auto installed = installedModels();
    const auto entry = installed.find(model.id);
    // A model that is not in the registry is ignored.
    if (entry == installed.end()) return;
    const QString path = entry.value();
    // The stored path comes from the settings file: only a folder strictly inside the models
    // folder, after resolving "..", links and all, may be removed on the user's behalf.
    if (!ModelFolderGuard::isStrictlyInside(path, modelsDirectory_)) throw WhisperServiceError(WhisperServiceError::Case::invalidModelFolder);
    const std::filesystem::path folder = path.toStdString();
    std::error_code error;
    // symlink_status sees a link itself, even a dangling one; remove_all then removes the link,
    // not what it points to, and when nothing is at the path only the registry entry goes.
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, error))) {
        std::filesystem::remove_all(folder); // throws the file system's error
    }
    // Reached only when removal did not throw, so a failed removal keeps the model registered.
    auto remaining = installed;
    remaining.remove(model.id);
    setInstalledModels(remaining);
    saveInstalledModels();
}

// ---- Transcription --------------------------------------------------------------------------------

void WhisperService::transcribe(const QString &audioPath, const QString &modelID, const std::optional<QString> &languageCode,
                                SpeakerDiarizationService *speakerService, StageHandler onStage, UpdateHandler onUpdate,
                                std::stop_token stop) {
    QString folder;
    {
        std::lock_guard guard(lock_);
        // An unknown id gives an empty string, which the check below reports as not installed.
        folder = installedModels_.value(modelID);
    }
    if (folder.isEmpty() || !QFileInfo::exists(folder)) throw WhisperServiceError(WhisperServiceError::Case::modelNotInstalled);

    auto run = std::make_shared<Run>();
    // The configuration asks the engine to load from the installed folder and not to download, so
    // a damaged folder fails here rather than being fetched again.
    run->engine = makeEngine(engineConfig(folder.toStdString(), modelsDirectory_.toStdString()));
    setActivePipeline(run);
    // Every way out lets go of the engine and unloads it; this runs once the transcription has
    // returned, so the models are never unloaded under a running transcription.
    struct Release {
        WhisperService *service;
        std::shared_ptr<Run> run;
        ~Release() {
            try {
                run->engine->unloadModels();
            } catch (...) {
                // Unloading only frees memory; a failure there must not hide the call's outcome.
            }
            // This announces the pipeline as empty even when cancel has already cleared it.
            service->setActivePipeline(nullptr);
        }
    } release{this, run};

    const auto options = decodingOptions(languageCode);
    murmelo::Murmelo::Results results;
    try {
        results = run->engine->transcribe(audioPath.toStdString(), std::nullopt, options, nullptr, stop);
    } catch (...) {
        // Whatever the engine says while being stopped, a stop the caller asked for is a cancel.
        ventrix::throwIfCancelled(stop);
        throw;
    }
    // An engine that returns normally after a stop still ends the call as cancelled, so no partial
    // result is posted.
    ventrix::throwIfCancelled(stop);

    QList<TranscriptSegment> kept;
    // Empty results are skipped; every segment is passed through makeSegment's filters.
    for (const auto &result : results) {
        if (!result) continue;
        for (const auto &segment : result->segments()) {
            if (auto converted = makeSegment(segment)) kept.append(std::move(*converted));
        }
    }
    // Thrown when every segment was filtered out, even if the engine produced text.
    if (kept.isEmpty()) throw WhisperServiceError(WhisperServiceError::Case::noSpeechDetected);
    // Taken as the end of the last kept segment, in the engine's order.
    const double duration = kept.back().endTime;
    // The language comes from the first result only, and is empty when there is none.
    const QString language = results.empty() || !results.front() ? QString() : QString::fromStdString(results.front()->language());

    QPointer<WhisperService> self(this);
    // The unlabelled transcript is posted first, so it can be shown while speaker identification
    // runs.
    MainThread::post(this, [onUpdate, kept, duration, language] {
        if (onUpdate) onUpdate(kept, duration, language);
    });
    if (speakerService && speakerService->isEnabled()) {
        MainThread::post(this, [onStage] {
            if (onStage) onStage(QString::fromUtf8("Identifying speakers…"));
        });
        // Runs on the worker thread with the same stop token; its labelled segments are posted as
        // a second, full update.
        const auto labelled = speakerService->identifySpeakers(audioPath, kept, stop);
        MainThread::post(this, [onUpdate, labelled, duration, language] {
            if (onUpdate) onUpdate(labelled, duration, language);
        });
    }
}

void WhisperService::cancel() {
    // Only detaches the run from observers; the transcription itself is ended through its stop
    // token.
    std::shared_ptr<Run> taken;
    {
        std::lock_guard guard(lock_);
        taken = std::exchange(activeRun_, nullptr);
    }
    if (taken) emit activePipelineChanged();
    // The taken engine is unloaded by its transcription as soon as that has stopped (the caller
    // stops it through its token); unloading it here would pull the models from under it.
}

// ---- Plain functions ----------------------------------------------------------------------------

QString WhisperService::cleanText(const QString &text) {
    // Removes tokens of the form "<|…|>" and collapses whitespace: "  <|en|> Hello   world "
    // becomes "Hello world".
    static const QRegularExpression specialToken(QStringLiteral("<\\|[^>]+\\|>"));
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QString cleaned = text;
    cleaned.remove(specialToken);
    cleaned.replace(whitespace, QStringLiteral(" "));
    return cleaned.trimmed();
}

std::optional<TranscriptSegment> WhisperService::makeSegment(const murmelo::TranscriptionSegment &segment) {
    const QString text = cleanText(QString::fromStdString(segment.text));
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const auto words = text.split(whitespace, Qt::SkipEmptyParts).size();
    // The difference is rounded to float precision before the checks.
    const double duration = double(float(segment.end - segment.start));
    // Every test is written so that a value that is not a number fails it.
    if (words == 0) return std::nullopt;
    // Example: 3 words over 0.4 s pass this length test but give 7.5 words per second, over 6.5,
    // and are dropped below.
    if (!(duration >= minimumDuration)) return std::nullopt;
    if (!(segment.avgLogprob >= minimumAverageLogProbability)) return std::nullopt;
    if (!(segment.compressionRatio <= maximumCompressionRatio)) return std::nullopt;
    if (!(double(words) / duration <= maximumWordsPerSecond)) return std::nullopt;
    // Example: 2 words in 0.8 s with an average log probability of -0.6 pass the general floor of
    // -0.8 but fail this one of -0.5.
    if (words <= shortSegmentWords && duration <= shortSegmentSeconds) {
        if (!(segment.avgLogprob >= shortSegmentMinimumAverageLogProbability)) return std::nullopt;
        // Without word timings only the stricter log-probability test applies to a short segment.
        if (segment.words && !segment.words->empty()) {
            float sum = 0;
            for (const auto &word : *segment.words) sum += word.probability;
            const float mean = sum / float(segment.words->size());
            if (!(mean >= shortSegmentMinimumWordProbability)) return std::nullopt;
        }
    }
    // The confidence is exp of the average log probability: -0.5 gives about 0.61, and the floor
    // of -0.8 about 0.45.
    return TranscriptSegment(QUuid::createUuid(), double(segment.start), double(segment.end), text, QStringLiteral("Speaker 1"),
                             float(std::exp(double(segment.avgLogprob))));
}

murmelo::DecodingOptions WhisperService::decodingOptions(const std::optional<QString> &languageCode) {
    std::optional<std::string> language;
    // A code that RecognitionLanguage cannot map to a language leaves the language unset, which
    // turns on detection and turns off the prefill prompt.
    if (languageCode) {
        const QString code = RecognitionLanguage::languageCode(*languageCode);
        if (!code.isEmpty()) language = code.toStdString();
    }
    murmelo::DecodingOptions options;
    options.verbose = false;
    options.task = murmelo::DecodingTask::transcribe;
    options.language = language;
    options.temperature = 0.0f;
    options.temperatureIncrementOnFallback = 0.2f;
    options.temperatureFallbackCount = 0;
    options.sampleLength = 224;
    options.topK = 5;
    options.usePrefillPrompt = language.has_value();
    options.detectLanguage = !language.has_value();
    options.skipSpecialTokens = true;
    options.withoutTimestamps = false;
    options.wordTimestamps = true;
    options.maxInitialTimestamp = std::nullopt;
    options.maxWindowSeek = std::nullopt;
    options.clipTimestamps = {};
    options.windowClipTime = 1.0f;
    options.promptTokens = std::nullopt;
    options.prefixTokens = std::nullopt;
    options.suppressBlank = true;
    options.suppressTokens = {};
    options.compressionRatioThreshold = 2.4f;
    options.logProbThreshold = -0.8f;
    options.firstTokenLogProbThreshold = -1.0f;
    options.noSpeechThreshold = 0.5f;
    options.concurrentWorkerCount = 16;
    options.chunkingStrategy = murmelo::ChunkingStrategy::vad;
    return options;
}

// Builds a configuration that loads and prewarms from the given folder, logs only errors and never
// downloads.
murmelo::MurmeloConfig WhisperService::engineConfig(const std::string &modelFolder, const std::filesystem::path &modelsDirectory) {
    murmelo::MurmeloConfig config;
    config.model = std::nullopt;
    config.downloadBase = modelsDirectory;
    config.modelRepo = std::nullopt;
    config.modelToken = std::nullopt;
    config.modelEndpoint = std::nullopt;
    config.modelFolder = modelFolder;
    config.tokenizerFolder = std::nullopt;
    config.computeOptions = std::nullopt;
    config.setAudioInputConfig(std::nullopt);
    config.verbose = false;
    config.logLevel = ventrix::Logging::LogLevel::error;
    config.prewarm = true;
    config.load = true;
    config.download = false;
    config.useBackgroundDownloadSession = false;
    return config;
}

// ---- Engine seams ---------------------------------------------------------------------------------

std::vector<std::string> WhisperService::fetchAvailableModelNames() {
    // Lists the repository's model names; refreshAvailableModels keeps only those present in the
    // catalogue.
    return murmelo::Murmelo::fetchAvailableModels(repository, {"*"}, modelsDirectory_.toStdString(), std::nullopt,
                                                  std::string(murmelo::defaultModelSupportConfigFileName), environment_.endpoint);
}

QString WhisperService::notOfferedMessage(const WhisperModelDescriptor &model) const {
    // Names the exact folder that downloadModel checks first, so a self-converted model placed
    // there is installed by choosing Download again.
    return QStringLiteral("The model hub offers no %1 model for this computer (repository %2). To use a model you "
                          "converted yourself, put its folder at %3 and choose Download again.")
        .arg(model.title, QLatin1String(repository), QDir(modelsDirectory_).filePath(model.id));
}

std::filesystem::path WhisperService::downloadModelFolder(const std::string &variant, const std::function<void(double)> &progress,
                                                          std::stop_token stop) {
    // Adapts the engine's progress reports to plain fractions; an empty callback simply receives
    // nothing.
    return murmelo::Murmelo::download(
        variant, modelsDirectory_.toStdString(), false, repository, std::nullopt, environment_.endpoint,
        [progress](const ventrix::Progress &report) {
            if (progress) progress(report.fractionCompleted());
        },
        stop);
}

std::shared_ptr<murmelo::Murmelo> WhisperService::makeEngine(const murmelo::MurmeloConfig &config) {
    // The engine factory used by transcribe for each run.
    return murmelo::Murmelo::create(config);
}

} // namespace quillon
