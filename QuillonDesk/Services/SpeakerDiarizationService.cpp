/*
 * Keeps the speaker settings in a settings store and mirrors them into lock-guarded fields that
 * worker threads copy. It also runs two blocking jobs: fetching or adopting the speaker models,
 * and labelling transcript segments from one diarization. Both jobs run on a worker and hand every
 * observable change to the GUI thread through MainThread, with a QPointer so that a destroyed
 * service is left alone. Each analysis gets a Run holding a fresh engine and a token; the token
 * decides whether its progress reports still reach analysisProgress, and cancel clears
 * currentAnalysis_ so that late reports fall away. The engine operations sit behind virtual
 * methods.
 */
#include "QuillonDesk/Services/SpeakerDiarizationService.h"

#include "Murmelo/Audio/AudioProcessor.h"
#include "Murmelo/Models/ModelRepositoryDefaults.h"
#include "QuillonDesk/Services/ApplicationFolders.h"
#include "QuillonDesk/Services/MainThread.h"
#include "QuillonDesk/Services/ModelAvailability.h"
#include "QuillonDesk/Services/ModelFolderGuard.h"
#include "QuillonDesk/Services/SpeakerAssignment.h"
#include "QuillonDesk/Services/SpeakerDiarizationError.h"
#include "VentrixCore/Core/Cancellation.h"
#include "diarization/PyannoteConfig.h"
#include "diarization/PyannoteDiarizationOptions.h"
#include "diarization/Models/SpeakerModelCatalog.h"
#include "diarization/Voxtrel.h"
#include "diarization/VoxtrelDiarizer.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <system_error>

namespace quillon {

/// One analysis: its engine, held as the active one while the analysis runs, and the token its
/// progress reports carry.
struct SpeakerDiarizationService::Run {
    // Set by makeEngine after the run exists; it is shared so that activeVoxtrel can hand it out
    // while the analysis still holds it.
    std::shared_ptr<voxtrel::Voxtrel> engine;
    // Tokens are pre-incremented from 0, so a real run's token is never 0; a currentAnalysis_ of 0
    // means no analysis is shown.
    quint64 token = 0;
};

namespace {

/// The settings file may hold a Boolean as its text (an INI file does); anything else is no Boolean.
std::optional<bool> storedBoolean(const QVariant &value) {
    // A store that keeps typed values may return a real bool; an INI file returns the text
    // instead.
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // Only the exact lowercase words count: "1", "True" or an empty string give no value, and the
    // caller falls back to its default.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true")) return true;
        if (text == QLatin1String("false")) return false;
    }
    return std::nullopt;
}

} // namespace

SpeakerDiarizationService::SpeakerDiarizationService(Environment environment, QObject *parent)
    : QObject(parent), environment_(std::move(environment)) {
    // The owned store is made only when no store was given, so settings() always has one to
    // return.
    if (!environment_.settings) ownedSettings_ = std::make_unique<QSettings>();
    if (environment_.endpoint.empty()) environment_.endpoint = std::string(murmelo::modelEndpointDefault);
    // The models folder is always "SpeakerModels" below this root, and deleteModel later checks
    // that relation.
    dataRoot_ = environment_.dataRoot.isEmpty() ? ApplicationFolders::dataRoot() : environment_.dataRoot;
    modelsDirectory_ = QDir(dataRoot_).filePath("SpeakerModels");

    auto &store = settings();
    // Detection defaults to on when the key is missing or holds no Boolean; the last line of the
    // constructor may still turn it off.
    const bool enabled = storedBoolean(store.value(enabledKey)).value_or(true);
    // A stored 0, any value below 1, or a non-number means automatic.
    const int count = store.value(expectedCountKey, 0).toInt();
    std::optional<QString> path;
    if (store.contains(modelPathKey)) {
        path = store.value(modelPathKey).toString();
        // A recorded folder that no longer exists is forgotten, both in memory and in the store,
        // so the service never starts with a path to a missing folder.
        if (!QFileInfo::exists(*path)) {
            path.reset();
            store.remove(modelPathKey);
        }
    }
    {
        // Assigned directly without signals, since nothing can be connected while the object is
        // being constructed.
        std::lock_guard guard(lock_);
        isEnabled_ = enabled;
        expectedSpeakerCount_ = count >= 1 ? std::optional<int>(count) : std::nullopt;
        modelPath_ = path;
    }
    // Without an installed model, speaker detection always starts switched off.
    if (!path) setIsEnabled(false);
}

SpeakerDiarizationService::~SpeakerDiarizationService() = default;

// Uses the caller's store when one was given, otherwise the one the constructor made.
QSettings &SpeakerDiarizationService::settings() const { return environment_.settings ? *environment_.settings : *ownedSettings_; }

// ---- Observable fields --------------------------------------------------------------------------

bool SpeakerDiarizationService::isEnabled() const {
    std::lock_guard guard(lock_);
    return isEnabled_;
}

// The signal is emitted outside the lock, so a slot that reads isEnabled cannot deadlock on the
// non-recursive mutex.
void SpeakerDiarizationService::setIsEnabled(bool value) {
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        changed = isEnabled_ != value;
        isEnabled_ = value;
    }
    if (changed) emit isEnabledChanged(value);
    settings().setValue(enabledKey, value);
}

std::optional<int> SpeakerDiarizationService::expectedSpeakerCount() const {
    std::lock_guard guard(lock_);
    return expectedSpeakerCount_;
}

void SpeakerDiarizationService::setExpectedSpeakerCount(std::optional<int> value) {
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        changed = expectedSpeakerCount_ != value;
        expectedSpeakerCount_ = value;
    }
    if (changed) emit expectedSpeakerCountChanged();
    // Automatic is written as 0, which the constructor reads back as no count.
    settings().setValue(expectedCountKey, value.value_or(0));
}

std::optional<QString> SpeakerDiarizationService::modelPath() const {
    std::lock_guard guard(lock_);
    return modelPath_;
}

// Unlike the two public setters, this one does not write the store; code that records a folder
// writes modelPathKey itself, as downloadModel does.
void SpeakerDiarizationService::setModelPath(std::optional<QString> value) {
    {
        std::lock_guard guard(lock_);
        if (modelPath_ == value) return;
        modelPath_ = std::move(value);
    }
    emit modelPathChanged();
}

// Reached only on the GUI thread (the workers go through MainThread), so these three fields have
// no lock.
void SpeakerDiarizationService::setDownloadProgress(std::optional<double> value) {
    if (downloadProgress_ == value) return;
    downloadProgress_ = value;
    emit downloadProgressChanged();
}

void SpeakerDiarizationService::setAnalysisProgress(std::optional<double> value) {
    if (analysisProgress_ == value) return;
    analysisProgress_ = value;
    emit analysisProgressChanged();
}

void SpeakerDiarizationService::setLastError(std::optional<QString> value) {
    if (lastError_ == value) return;
    lastError_ = std::move(value);
    emit lastErrorChanged();
}

// Returns a shared copy, so the engine stays alive for the caller even if the run ends meanwhile.
std::shared_ptr<voxtrel::Voxtrel> SpeakerDiarizationService::activeVoxtrel() const {
    std::lock_guard guard(lock_);
    return activeRun_ ? activeRun_->engine : nullptr;
}

// ---- Models ---------------------------------------------------------------------------------------

void SpeakerDiarizationService::downloadModel(std::stop_token stop) {
    // exchange returns the old flag, so a concurrent second call sees true and returns without
    // touching progress or errors.
    if (downloading_.exchange(true)) return;
    // The worker may outlive the service; every posted lambda checks this pointer before it
    // touches the object.
    QPointer<SpeakerDiarizationService> self(this);
    MainThread::run(this, [self] {
        if (!self) return;
        self->setLastError(std::nullopt);
        // No fractions are known while the models download: 0 stands for "running".
        self->setDownloadProgress(0.0);
    });
    std::optional<QString> folder;
    std::optional<QString> failure;
    try {
        std::error_code error;
        // Succeeds when the folder already exists; only a real error is thrown, and the catch
        // below turns it into the failure text.
        std::filesystem::create_directories(modelsDirectory_.toStdString(), error);
        if (error) throw std::system_error(error, "The speaker models folder could not be created");
        // Models converted elsewhere and placed in the speaker models folder are installed as they are.
        folder = ModelAvailability::speakerModelFolder(modelsDirectory_);
        if (!folder) {
            // The download may throw CancellationError once stop is requested; if it reports no
            // folder, that becomes invalidModelFolder.
            const auto downloaded = downloadSpeakerModels(downloadConfig(modelsDirectory_, environment_.endpoint), stop);
            if (!downloaded) throw SpeakerDiarizationError(SpeakerDiarizationError::Case::invalidModelFolder);
            folder = QString::fromStdString(downloaded->string());
        }
    } catch (const ventrix::CancellationError &) {
        // A cancelled download is no failure: nothing is recorded.
    } catch (const std::exception &error) {
        // A hub that offers nothing gets the message pointing at the models folder; any other
        // error shows its own what() text.
        failure = ModelAvailability::isNotOffered(error) ? notOfferedMessage() : QString::fromUtf8(error.what());
    }
    // folder and failure are copied into the lambda. A cancelled download leaves both empty, so
    // this step only clears the progress.
    MainThread::run(this, [self, folder, failure] {
        if (!self) return;
        if (folder) {
            self->setModelPath(*folder);
            // Written to the store here because setModelPath does not persist it.
            self->settings().setValue(modelPathKey, *folder);
            // Switching detection on also writes the enabled key.
            self->setIsEnabled(true);
        }
        self->setDownloadProgress(std::nullopt);
        if (failure) self->setLastError(*failure);
    });
    // Cleared only after the outcome has been handed over, so a new call cannot begin while this
    // one is still finishing.
    downloading_ = false;
}

// The repository name fills %1 and the models folder fills %2.
QString SpeakerDiarizationService::notOfferedMessage() const {
    return QStringLiteral("The model hub offers no speaker models for this computer (repository %1). To use models "
                          "you converted yourself, put them in %2 and choose Download again.")
        .arg(QLatin1String(repository), modelsDirectory_);
}

void SpeakerDiarizationService::deleteModel() {
    // Only a models folder strictly inside the application's data folder is removed.
    if (!ModelFolderGuard::isStrictlyInside(modelsDirectory_, dataRoot_)) {
        throw SpeakerDiarizationError(SpeakerDiarizationError::Case::invalidModelFolder);
    }
    // The running analysis's engine is let go first, so activeVoxtrel no longer hands out an
    // engine whose models are about to be removed.
    cancel();
    const std::filesystem::path folder = modelsDirectory_.toStdString();
    std::error_code error;
    // symlink_status counts a link, even a dangling one, as present, and remove_all then removes
    // the link itself; a status error yields a type that exists() reports as absent, so nothing is
    // removed.
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, error))) {
        std::filesystem::remove_all(folder); // throws the file system's error
    }
    // The model is forgotten only after removal succeeded; a throwing remove_all leaves the path
    // recorded.
    setModelPath(std::nullopt);
    settings().remove(modelPathKey);
}

void SpeakerDiarizationService::cancel() {
    std::shared_ptr<Run> taken;
    {
        std::lock_guard guard(lock_);
        // The run is taken and cleared under the lock in one step, so a later reset by the
        // finishing analysis finds the pointer already empty.
        taken = std::exchange(activeRun_, nullptr);
    }
    if (taken) emit activeVoxtrelChanged();
    // The taken engine is unloaded by its analysis as soon as that has stopped (the caller stops
    // it through its token); unloading it here would pull the models from under it.
    // The cancelled analysis shows no progress from now on: its late reports are dropped.
    currentAnalysis_ = 0;
    // Clears the shown progress at once instead of waiting for the analysis's own end.
    setAnalysisProgress(std::nullopt);
}

// ---- Analysis -------------------------------------------------------------------------------------

QList<TranscriptSegment> SpeakerDiarizationService::identifySpeakers(const QString &audioPath, const QList<TranscriptSegment> &segments,
                                                                     std::stop_token stop) {
    // The path is copied under the lock and also checked on disk, because the folder may have gone
    // since it was recorded.
    const auto path = modelPath();
    if (!path || !QFileInfo::exists(*path)) throw SpeakerDiarizationError(SpeakerDiarizationError::Case::modelNotInstalled);

    auto run = std::make_shared<Run>();
    // The increment is atomic, so two workers starting at once get different tokens; the first
    // token is 1.
    run->token = ++nextAnalysisToken_;
    QPointer<SpeakerDiarizationService> self(this);
    const quint64 token = run->token;
    // Once currentAnalysis_ holds this token, reports from any earlier analysis stop counting.
    MainThread::run(this, [self, token] {
        if (!self) return;
        self->currentAnalysis_ = token;
        self->setAnalysisProgress(0.0);
    });
    // Shared by the engine-failure path and the normal end. It resets currentAnalysis_ only while
    // that still holds this token, so a newer analysis keeps its own; the progress is cleared in
    // either case.
    const auto endProgress = [&] {
        MainThread::run(this, [self, token] {
            if (!self) return;
            if (self->currentAnalysis_ == token) self->currentAnalysis_ = 0;
            self->setAnalysisProgress(std::nullopt);
        });
    };
    try {
        // Loading can throw, including a cancellation through stop. The progress is ended before
        // the error leaves, and no run has been published yet.
        run->engine = makeEngine(analysisConfig(*path, environment_.endpoint), stop);
    } catch (...) {
        endProgress();
        throw;
    }
    {
        std::lock_guard guard(lock_);
        // Published only once the engine exists, so activeVoxtrel never returns a run without an
        // engine.
        activeRun_ = run;
    }
    MainThread::run(this, [self] {
        if (self) emit self->activeVoxtrelChanged();
    });

    std::optional<voxtrel::DiarizationResult> result;
    std::exception_ptr failure;
    try {
        const std::vector<float> samples = loadAudio(audioPath);
        // Checked after the whole file is loaded and before the engine starts.
        ventrix::throwIfCancelled(stop);
        // The expected count is read now, so a change made while the audio was loading still
        // applies to this analysis.
        const auto options = diarizationOptions(expectedSpeakerCount());
        result = run->engine->diarize(
            samples, &options,
            [self, token](const ventrix::Progress &progress) {
                // Only the number leaves the callback, not the report itself.
                const double fraction = progress.fractionCompleted();
                if (!self) return;
                MainThread::post(self.data(), [self, token, fraction] {
                    // A report of an analysis that has ended (or of another one) is dropped.
                    if (self && self->currentAnalysis_ == token) self->setAnalysisProgress(fraction);
                });
            },
            stop);
    } catch (...) {
        // The error is kept so that the unload and the clean-up below happen before it propagates.
        failure = std::current_exception();
    }
    // Every way out unloads this analysis's models once it no longer uses them.
    try {
        run->engine->unloadModels();
    } catch (...) {
        // Unloading only frees memory; a failure there must not hide the analysis's outcome.
    }
    {
        std::lock_guard guard(lock_);
        // Cleared after the unload whether or not cancel already took the run; the GUI is then
        // told that the active engine changed.
        activeRun_.reset();
    }
    MainThread::run(this, [self] {
        if (self) emit self->activeVoxtrelChanged();
    });
    endProgress();
    if (failure) {
        // Whatever the engine says while being stopped, a stop the caller asked for is a cancel.
        ventrix::throwIfCancelled(stop);
        std::rethrow_exception(failure);
    }
    // Reached only with a result, because every failure was rethrown above. Finding no speaker
    // intervals at all is an error; the segments are not returned unlabelled.
    const auto intervals = SpeakerAssignment::speakerIntervals(*result);
    if (intervals.empty()) throw SpeakerDiarizationError(SpeakerDiarizationError::Case::noSpeakersDetected);
    return SpeakerAssignment::assignSpeakers(segments, intervals);
}

// ---- Configuration --------------------------------------------------------------------------------

voxtrel::PyannoteConfig SpeakerDiarizationService::downloadConfig(const QString &modelsDirectory, const std::string &endpoint) {
    // Differs from analysisConfig in the first and fourth arguments (the directory to download
    // into, against the folder to load) and in the fifth and ninth flags; all other arguments are
    // the same.
    return voxtrel::PyannoteConfig(modelsDirectory.toStdString(), repository, std::nullopt, std::nullopt, true, false, endpoint, revision,
                                   false, false, ventrix::Logging::LogLevel::error, true, 4, std::nullopt);
}

voxtrel::PyannoteConfig SpeakerDiarizationService::analysisConfig(const QString &modelPath, const std::string &endpoint) {
    return voxtrel::PyannoteConfig(std::nullopt, repository, std::nullopt, modelPath.toStdString(), false, false, endpoint, revision, true,
                                   false, ventrix::Logging::LogLevel::error, true, 4, std::nullopt);
}

voxtrel::PyannoteDiarizationOptions SpeakerDiarizationService::diarizationOptions(std::optional<int> expectedSpeakerCount) {
    // The count becomes the first option; none leaves the number of speakers to the engine.
    return voxtrel::PyannoteDiarizationOptions(expectedSpeakerCount ? std::optional<int64_t>(*expectedSpeakerCount) : std::nullopt,
                                               std::nullopt, std::nullopt, std::nullopt, true,
                                               voxtrel::SpeakerCentroidSource::finalAssignment, {});
}

// ---- Engine seams ---------------------------------------------------------------------------------

std::optional<std::filesystem::path> SpeakerDiarizationService::downloadSpeakerModels(const voxtrel::PyannoteConfig &config,
                                                                                      std::stop_token stop) {
    // The segmenter is set to run on the CPU only, and the embedder on the CPU and the Neural
    // Engine.
    auto diarizer = voxtrel::VoxtrelDiarizer::pyannote(std::make_shared<voxtrel::PyannoteConfig>(config),
                                                       voxtrel::SpeakerModelCatalog::segmenter(std::nullopt, std::nullopt,
                                                                                               platform::ml::MLComputeUnits::cpuOnly),
                                                       voxtrel::SpeakerModelCatalog::embedder(std::nullopt, std::nullopt,
                                                                                              platform::ml::MLComputeUnits::cpuAndNeuralEngine),
                                                       voxtrel::SpeakerModelCatalog::plda());
    diarizer->downloadModels(stop);
    // The folder the diarizer ended with, which downloadModel records as the model path.
    return diarizer->modelPath();
}

std::shared_ptr<voxtrel::Voxtrel> SpeakerDiarizationService::makeEngine(const voxtrel::PyannoteConfig &config, std::stop_token stop) {
    // The engine loads the models as it is constructed, and it is given stop for that.
    return std::make_shared<voxtrel::Voxtrel>(config, stop);
}

std::vector<float> SpeakerDiarizationService::loadAudio(const QString &audioPath) {
    // Every channel is summed into a single stream of samples.
    return murmelo::AudioProcessor::loadAudioAsFloatArray(audioPath.toStdString(), murmelo::AudioInputOptions::SumChannels{}, 0.0,
                                                          std::nullopt);
}

} // namespace quillon
