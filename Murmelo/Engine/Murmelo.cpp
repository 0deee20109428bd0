/*
 * Builds the engine's pipeline from a configuration and manages its shared state: the constructor
 * fills every stage (given or default) without touching models, and initialize then settles,
 * prewarms and loads models. The progress object is the only field under a lock and is replaced
 * whole rather than reset in place. On-demand loading pairs loadModelsOnDemand with
 * LoadFailureScope: the scope counts active calls, and while any is active a failed load is kept
 * and rethrown to later asks instead of loading again.
 */
#include "Murmelo/Engine/Murmelo.h"

#include "Murmelo/Audio/AudioProcessor.h"
#include "Murmelo/Audio/EnergyVAD.h"
#include "Murmelo/Decoding/SegmentSeeker.h"
#include "Murmelo/Decoding/TextDecoder.h"
#include "Murmelo/Models/AudioEncoder.h"
#include "Murmelo/Models/FeatureExtractor.h"
#include "VentrixCore/Core/SystemInfo.h"

namespace murmelo {

Murmelo::Murmelo(const MurmeloConfig &config) : progress_(ventrix::Progress::create()) {
    // Without compute options the default-constructed ones apply.
    modelCompute_ = config.computeOptions.value_or(ModelComputeOptions());
    // Without options of its own the engine reads whole files with every channel summed.
    audioInputOptions_ = config.audioInputConfig().value_or(AudioInputOptions(AudioInputOptions::SumChannels{}, AudioInputOptions::FullFile{}));

    // Each stage given in the configuration is used as is; a missing one gets a fresh default
    // instance.
    audioProcessor_ = config.audioProcessor ? config.audioProcessor : std::make_shared<AudioProcessor>();
    featureExtractor_ = config.featureExtractor ? config.featureExtractor : std::make_shared<FeatureExtractor>();
    audioEncoder_ = config.audioEncoder ? config.audioEncoder : std::make_shared<AudioEncoder>();
    textDecoder_ = config.textDecoder ? config.textDecoder : std::make_shared<TextDecoder>();
    // Filters are converted to const pointers for the decoder; without them the decoder keeps
    // whatever filters it already has.
    if (config.logitsFilters) {
        textDecoder_->setLogitsFilters(std::vector<std::shared_ptr<const LogitsFiltering>>(config.logitsFilters->begin(),
                                                                                           config.logitsFilters->end()));
    }
    segmentSeeker_ = config.segmentSeeker ? config.segmentSeeker : std::make_shared<SegmentSeeker>();
    // May stay null; voiceActivityDetectorOrDefault supplies a detector when one is needed.
    voiceActivityDetector_ = config.voiceActivityDetector;

    // An explicit tokenizer folder wins over the download base; with neither the folder stays
    // empty and the hub default applies later.
    if (config.tokenizerFolder) tokenizerFolder_ = config.tokenizerFolder;
    else if (config.downloadBase) tokenizerFolder_ = config.downloadBase;
    useBackgroundDownloadSession_ = config.useBackgroundDownloadSession;
    currentTimings_ = TranscriptionTimings();

    // The log level is process-wide, so a non-verbose engine silences logging for every engine in
    // the process.
    ventrix::Logging::setLogLevel(config.verbose ? config.logLevel : ventrix::Logging::LogLevel::none);
}

Murmelo::~Murmelo() {
    // A capture still running would deliver into a processor whose engine is gone.
    if (audioProcessor_) audioProcessor_->stopLiveCapture();
}

std::shared_ptr<Murmelo> Murmelo::create(std::optional<std::string> model, std::optional<std::filesystem::path> downloadBase,
                                         std::optional<std::string> modelRepo, std::optional<std::string> modelFolder,
                                         std::optional<std::filesystem::path> tokenizerFolder,
                                         std::optional<ModelComputeOptions> computeOptions, std::shared_ptr<AudioProcessing> audioProcessor,
                                         std::shared_ptr<FeatureExtracting> featureExtractor, std::shared_ptr<AudioEncoding> audioEncoder,
                                         std::shared_ptr<TextDecoding> textDecoder,
                                         std::optional<std::vector<std::shared_ptr<LogitsFiltering>>> logitsFilters,
                                         std::shared_ptr<SegmentSeeking> segmentSeeker, bool verbose, ventrix::Logging::LogLevel logLevel,
                                         std::optional<bool> prewarm, std::optional<bool> load, bool download,
                                         bool useBackgroundDownloadSession) {
    MurmeloConfig config(std::move(model), std::move(downloadBase), std::move(modelRepo), std::nullopt, std::nullopt,
                         std::move(modelFolder), std::move(tokenizerFolder), computeOptions, std::nullopt, std::move(audioProcessor),
                         std::move(featureExtractor), std::move(audioEncoder), std::move(textDecoder), std::move(logitsFilters),
                         std::move(segmentSeeker), nullptr, verbose, logLevel, prewarm, load, download, useBackgroundDownloadSession);
    return create(config);
}

void Murmelo::initialize(const MurmeloConfig &config) {
    // The support table name and endpoint default here when the configuration leaves them empty.
    setupModels(config.model, config.downloadBase, config.modelRepo, config.modelToken, config.modelFolder, config.download,
                std::string(defaultModelSupportConfigFileName), config.modelEndpoint.value_or(std::string(modelEndpointDefault)));
    // Prewarming runs only when asked for explicitly; an absent setting means no.
    if (config.prewarm.value_or(false)) {
        ventrix::Logging::info("Prewarming models...");
        prewarmModels();
    }
    // The configuration's folder text decides, not the resolved folder: a folder downloaded just
    // now is loaded only when loading was asked for.
    if (config.load.value_or(config.modelFolder.has_value())) {
        ventrix::Logging::info("Loading models...");
        loadModels(false);
    }
}

ModelSupport Murmelo::recommendedModels() {
    const auto &device = ventrix::SystemInfo::hardwareModel();
    ventrix::Logging::debug("Running on " + device);
    return ModelSupportConfig::fallback().modelSupport(device);
}

void Murmelo::setModelState(ventrix::ModelState state) {
    // The old state is read before the overwrite so the callback receives both.
    const auto previous = modelState_;
    modelState_ = state;
    if (modelStateCallback) modelStateCallback(previous, state);
}

void Murmelo::setTokenizer(std::shared_ptr<const WhisperTokenizer> tokenizer) {
    tokenizer_ = std::move(tokenizer);
    // The decoder gets the same pointer, absent included, so the two never disagree.
    if (textDecoder_) textDecoder_->setTokenizer(tokenizer_);
}

std::shared_ptr<ventrix::Progress> Murmelo::progress() const {
    std::lock_guard guard(progressLock_);
    // Returns a copy of the pointer under the lock, so the caller keeps its object alive even if
    // resetProgress replaces it meanwhile.
    return progress_;
}

void Murmelo::resetProgress() {
    // The new object is built before locking, keeping the locked part to a pointer swap.
    auto fresh = ventrix::Progress::create();
    std::lock_guard guard(progressLock_);
    progress_ = std::move(fresh);
}

std::shared_ptr<ventrix::Progress> Murmelo::progressWithTotalAtLeast(int64_t count) {
    std::lock_guard guard(progressLock_);
    // Only raises the total, e.g. a total of 3 asked for 2 stays 3; concurrent runs therefore
    // never shrink each other's total.
    if (progress_->totalUnitCount() < count) progress_->setTotalUnitCount(count);
    return progress_;
}

void Murmelo::clearState() {
    // Stops capture before resetting timings; models, tokenizer and callbacks are left as they
    // are.
    if (audioProcessor_) audioProcessor_->stopLiveCapture();
    currentTimings_ = TranscriptionTimings();
}

void Murmelo::loggingCallback(ventrix::Logging::Callback callback) { ventrix::Logging::setLoggingCallback(std::move(callback)); }

int64_t Murmelo::windowSamples() const {
    const auto samples = featureExtractor_ ? featureExtractor_->windowSamples() : std::nullopt;
    return samples.value_or(480'000);
}

std::shared_ptr<VoiceActivityDetector> Murmelo::voiceActivityDetectorOrDefault() const {
    if (voiceActivityDetector_) return voiceActivityDetector_;
    // A new detector per call, so calls share no detector state.
    return std::make_shared<EnergyVAD>(16000, 1600, 0, 0.02f);
}

Murmelo::LoadFailureScope::LoadFailureScope(Murmelo &engine) : engine_(engine) {
    std::lock_guard guard(engine_.onDemandLoadLock_);
    // Counted under the load lock, so loadModelsOnDemand sees a consistent count when deciding to
    // keep a failure.
    ++engine_.activeCalls_;
}

Murmelo::LoadFailureScope::~LoadFailureScope() {
    std::lock_guard guard(engine_.onDemandLoadLock_);
    // The next call tries again: the models may have been put in place meanwhile.
    if (--engine_.activeCalls_ == 0) engine_.onDemandLoadFailure_ = nullptr;
}

void Murmelo::loadModelsOnDemand() {
    std::lock_guard guard(onDemandLoadLock_);
    // Checked under the lock: callers waiting behind a successful load return here without loading
    // again.
    if (modelState() == ventrix::ModelState::loaded) return;
    // A failure kept by an earlier ask in the same call is rethrown instead of trying to load
    // again.
    if (onDemandLoadFailure_) std::rethrow_exception(onDemandLoadFailure_);
    try {
        loadModels(false);
    } catch (...) {
        // The failure is kept only while some call holds a LoadFailureScope; outside one nothing
        // is stored, so the next ask tries again.
        if (activeCalls_ > 0) onDemandLoadFailure_ = std::current_exception();
        // Rethrows the original exception to this caller in every case.
        throw;
    }
}

void Murmelo::reportTranscriptionState(TranscriptionState state) const {
    if (transcriptionStateCallback) transcriptionStateCallback(state);
}

} // namespace murmelo
