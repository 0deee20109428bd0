#pragma once

#include "Murmelo/Decoding/TextDecoding.h"
#include "Murmelo/Decoding/TranscriptionResult.h"
#include "Murmelo/Decoding/TranscriptionSegment.h"
#include "Murmelo/Decoding/TranscriptionState.h"
#include "Murmelo/Decoding/TranscriptionTimings.h"
#include "Murmelo/Decoding/WhisperTokenizer.h"
#include "Murmelo/Engine/OptionalSuccesses.h"
#include "Murmelo/Models/ModelComputeOptions.h"
#include "Murmelo/Models/ModelRepositoryDefaults.h"
#include "Murmelo/Models/ModelSupport.h"
#include "Murmelo/Models/ModelSupportConfig.h"
#include "Murmelo/Models/ModelVariant.h"
#include "Murmelo/Options/AudioInputOptions.h"
#include "Murmelo/Options/DecodingOptions.h"
#include "Murmelo/Options/MurmeloConfig.h"
#include "VentrixCore/Core/Logging.h"
#include "VentrixCore/Core/ModelState.h"
#include "VentrixCore/Core/Progress.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace murmelo {

class AudioProcessing;
class AudioEncoding;
class FeatureExtracting;
class SegmentSeeking;
class TranscribeTask;
class VoiceActivityDetector;
class IncrementalAudioStream;

/// The speech-recognition engine: one loaded model with its five pipeline stages, its tokenizer, its
/// state and the entry points that transcribe files, sample arrays and batches of either.
///
/// Build it with `Murmelo::create`, which fills the fields from the configuration and then finds,
/// downloads, prewarms and loads the models as the configuration asks. Operations are virtual so a
/// subclass may replace any of them; a subclass is built with `Murmelo::create<Subclass>(config)`.
///
/// Blocking operations run on the calling thread (callers keep them off the GUI thread) and take a
/// `std::stop_token` where the caller may cancel. The engine has no lock over its fields: one engine
/// is used by one caller at a time. Only the shared progress object is guarded, because the
/// voice-activity road and the batches run several transcriptions of one engine at once.
///
/// Callbacks given to an engine may be called from worker threads and, for progress, after the call
/// that started the work has returned; what they capture must stay valid for as long as the engine.
class Murmelo : public std::enable_shared_from_this<Murmelo> {
public:
    using Results = std::vector<std::shared_ptr<TranscriptionResult>>;
    using SegmentDiscoveryCallback = std::function<void(const std::vector<TranscriptionSegment> &segments)>;
    /// Previous state (always present when the engine reports) and the new state.
    using ModelStateCallback = std::function<void(std::optional<ventrix::ModelState> previous, ventrix::ModelState current)>;
    using TranscriptionStateCallback = std::function<void(TranscriptionState state)>;
    /// Receives the hub's progress object while a model downloads.
    using DownloadProgressCallback = std::function<void(const ventrix::Progress &progress)>;
    /// The most probable language code and the probability of every language.
    using LanguageDetection = std::pair<std::string, std::map<std::string, float>>;

    /// Audio samples between consecutive mel frames at 16 kHz.
    static constexpr int hopLength = 160;
    /// Seconds per timestamp step.
    static constexpr float secondsPerTimeToken = 0.02f;
    /// The model repository used when the configuration names none.
    static constexpr std::string_view defaultModelRepository = "ventrixinc/murmelo-coreml";

    // ---- Construction -----------------------------------------------------------------------

    /// Fills every field from the configuration (steps that touch no model): compute options, audio
    /// input options, components, logits filters, tokenizer folder, timings and the shared log level.
    /// Use `create` to get a ready engine.
    explicit Murmelo(const MurmeloConfig &config);
    virtual ~Murmelo();
    Murmelo(const Murmelo &) = delete;
    Murmelo &operator=(const Murmelo &) = delete;

    /// Builds an engine (or a subclass of it) and runs `initialize`: model folder resolution or
    /// download, then prewarm and load as the configuration asks. Errors end construction.
    template <typename Engine = Murmelo> static std::shared_ptr<Engine> create(const MurmeloConfig &config) {
        auto engine = std::make_shared<Engine>(config);
        engine->initialize(config);
        return engine;
    }

    /// The most used settings as arguments: no token, no endpoint, no audio input options and no
    /// voice-activity detector.
    static std::shared_ptr<Murmelo>
    create(std::optional<std::string> model, std::optional<std::filesystem::path> downloadBase = std::nullopt,
           std::optional<std::string> modelRepo = std::nullopt, std::optional<std::string> modelFolder = std::nullopt,
           std::optional<std::filesystem::path> tokenizerFolder = std::nullopt,
           std::optional<ModelComputeOptions> computeOptions = std::nullopt,
           std::shared_ptr<AudioProcessing> audioProcessor = nullptr, std::shared_ptr<FeatureExtracting> featureExtractor = nullptr,
           std::shared_ptr<AudioEncoding> audioEncoder = nullptr, std::shared_ptr<TextDecoding> textDecoder = nullptr,
           std::optional<std::vector<std::shared_ptr<LogitsFiltering>>> logitsFilters = std::nullopt,
           std::shared_ptr<SegmentSeeking> segmentSeeker = nullptr, bool verbose = true,
           ventrix::Logging::LogLevel logLevel = ventrix::Logging::LogLevel::info, std::optional<bool> prewarm = std::nullopt,
           std::optional<bool> load = std::nullopt, bool download = true, bool useBackgroundDownloadSession = false);

    /// The model steps of construction: resolve or download the model folder, then prewarm and load.
    virtual void initialize(const MurmeloConfig &config);

    // ---- Fields -------------------------------------------------------------------------------

    ModelVariant modelVariant() const { return modelVariant_; }
    ventrix::ModelState modelState() const { return modelState_; }

    const ModelComputeOptions &modelCompute() const { return modelCompute_; }
    void setModelCompute(ModelComputeOptions options) { modelCompute_ = options; }
    const AudioInputOptions &audioInputOptions() const { return audioInputOptions_; }
    void setAudioInputOptions(AudioInputOptions options) { audioInputOptions_ = std::move(options); }
    /// Another name for `audioInputOptions`.
    const AudioInputOptions &audioInputConfig() const { return audioInputOptions_; }
    void setAudioInputConfig(AudioInputOptions options) { audioInputOptions_ = std::move(options); }

    const std::shared_ptr<const WhisperTokenizer> &tokenizer() const { return tokenizer_; }
    /// Stores the tokenizer and hands the same one (absent included) to the text decoder.
    void setTokenizer(std::shared_ptr<const WhisperTokenizer> tokenizer);

    const std::shared_ptr<AudioProcessing> &audioProcessor() const { return audioProcessor_; }
    void setAudioProcessor(std::shared_ptr<AudioProcessing> processor) { audioProcessor_ = std::move(processor); }
    const std::shared_ptr<FeatureExtracting> &featureExtractor() const { return featureExtractor_; }
    void setFeatureExtractor(std::shared_ptr<FeatureExtracting> extractor) { featureExtractor_ = std::move(extractor); }
    const std::shared_ptr<AudioEncoding> &audioEncoder() const { return audioEncoder_; }
    void setAudioEncoder(std::shared_ptr<AudioEncoding> encoder) { audioEncoder_ = std::move(encoder); }
    const std::shared_ptr<TextDecoding> &textDecoder() const { return textDecoder_; }
    /// A plain store: the new decoder does not receive the engine's tokenizer.
    void setTextDecoder(std::shared_ptr<TextDecoding> decoder) { textDecoder_ = std::move(decoder); }
    const std::shared_ptr<SegmentSeeking> &segmentSeeker() const { return segmentSeeker_; }
    void setSegmentSeeker(std::shared_ptr<SegmentSeeking> seeker) { segmentSeeker_ = std::move(seeker); }
    const std::shared_ptr<VoiceActivityDetector> &voiceActivityDetector() const { return voiceActivityDetector_; }
    void setVoiceActivityDetector(std::shared_ptr<VoiceActivityDetector> detector) { voiceActivityDetector_ = std::move(detector); }

    const TranscriptionTimings &currentTimings() const { return currentTimings_; }
    /// The engine's progress object; runs add their children to it.
    std::shared_ptr<ventrix::Progress> progress() const;

    const std::optional<std::filesystem::path> &modelFolder() const { return modelFolder_; }
    void setModelFolder(std::optional<std::filesystem::path> folder) { modelFolder_ = std::move(folder); }
    const std::optional<std::filesystem::path> &tokenizerFolder() const { return tokenizerFolder_; }
    void setTokenizerFolder(std::optional<std::filesystem::path> folder) { tokenizerFolder_ = std::move(folder); }
    bool useBackgroundDownloadSession() const { return useBackgroundDownloadSession_; }

    SegmentDiscoveryCallback segmentDiscoveryCallback;
    ModelStateCallback modelStateCallback;
    TranscriptionStateCallback transcriptionStateCallback;

    // ---- Models -------------------------------------------------------------------------------

    /// Settles the model folder: the given path, or a download from the model repository.
    virtual void setupModels(std::optional<std::string> model, std::optional<std::filesystem::path> downloadBase,
                             std::optional<std::string> modelRepo, std::optional<std::string> modelToken,
                             std::optional<std::string> modelFolder, bool download, const std::string &remoteConfigName,
                             const std::string &endpoint, std::stop_token stop = {});
    virtual void prewarmModels();
    virtual void loadModels(bool prewarmMode = false);
    virtual void loadTokenizerIfNeeded();
    virtual void unloadModels();
    /// Stops live capture and resets the timings; models, tokenizer and callbacks stay.
    virtual void clearState();
    /// Routes every log line that passes the level to `callback` (process-wide).
    virtual void loggingCallback(ventrix::Logging::Callback callback);

    // ---- Language detection -------------------------------------------------------------------

    virtual LanguageDetection detectLanguage(const std::string &audioPath);
    /// The sample form (its name is spelled so).
    virtual LanguageDetection detectLangauge(const std::vector<float> &audioArray);

    // ---- Transcription ------------------------------------------------------------------------

    /// File batch: one entry per path, in path order; empty where that file failed.
    virtual std::vector<std::optional<Results>> transcribe(const std::vector<std::string> &audioPaths,
                                                           const std::optional<AudioInputOptions> &audioInputOptions = std::nullopt,
                                                           const std::optional<DecodingOptions> &decodeOptions = std::nullopt,
                                                           const DecodingProgressCallback &callback = nullptr, std::stop_token stop = {});
    virtual std::vector<Outcome<Results>> transcribeWithResults(const std::vector<std::string> &audioPaths,
                                                                const std::optional<AudioInputOptions> &audioInputOptions = std::nullopt,
                                                                const std::optional<DecodingOptions> &decodeOptions = std::nullopt,
                                                                const DecodingProgressCallback &callback = nullptr,
                                                                std::stop_token stop = {});

    /// Array batch: one entry per array, in array order; empty where that array failed.
    virtual std::vector<std::optional<Results>> transcribe(const std::vector<std::vector<float>> &audioArrays,
                                                           const std::optional<DecodingOptions> &decodeOptions = std::nullopt,
                                                           const DecodingProgressCallback &callback = nullptr, std::stop_token stop = {});
    virtual std::vector<Outcome<Results>> transcribeWithResults(const std::vector<std::vector<float>> &audioArrays,
                                                                const std::optional<DecodingOptions> &decodeOptions = std::nullopt,
                                                                const DecodingProgressCallback &callback = nullptr,
                                                                std::stop_token stop = {});
    virtual std::vector<Outcome<Results>> transcribeWithOptions(const std::vector<std::vector<float>> &audioArrays,
                                                                const std::vector<std::optional<DecodingOptions>> &decodeOptionsArray,
                                                                const std::optional<std::vector<int64_t>> &seekOffsets = std::nullopt,
                                                                const DecodingProgressCallback &callback = nullptr,
                                                                std::stop_token stop = {});

    /// One file: read whole or incrementally, as the audio input options say.
    virtual Results transcribe(const std::string &audioPath, const std::optional<AudioInputOptions> &audioInputOptions = std::nullopt,
                               const std::optional<DecodingOptions> &decodeOptions = std::nullopt,
                               const DecodingProgressCallback &callback = nullptr, std::stop_token stop = {});

    /// Samples in memory (16 kHz mono); `audioArrayOffset` is where they start in a longer recording.
    virtual Results transcribe(const std::vector<float> &audioArray, const std::optional<DecodingOptions> &decodeOptions = std::nullopt,
                               const DecodingProgressCallback &callback = nullptr, const SegmentDiscoveryCallback &segmentCallback = nullptr,
                               std::stop_token stop = {});
    virtual Results transcribe(const std::vector<float> &audioArray, int64_t audioArrayOffset,
                               const std::optional<DecodingOptions> &decodeOptions = std::nullopt,
                               const DecodingProgressCallback &callback = nullptr, const SegmentDiscoveryCallback &segmentCallback = nullptr,
                               std::stop_token stop = {});

    /// A task over the given stages; an absent audio processor is replaced by a new default one.
    virtual std::shared_ptr<TranscribeTask> setupTranscribeTask(TranscriptionTimings timings, std::shared_ptr<ventrix::Progress> progress,
                                                                std::shared_ptr<AudioProcessing> audioProcessor,
                                                                std::shared_ptr<AudioEncoding> audioEncoder,
                                                                std::shared_ptr<FeatureExtracting> featureExtractor,
                                                                std::shared_ptr<SegmentSeeking> segmentSeeker,
                                                                std::shared_ptr<TextDecoding> textDecoder,
                                                                std::shared_ptr<const WhisperTokenizer> tokenizer);
    virtual Results runTranscribeTask(const std::vector<float> &audioArray, const std::optional<DecodingOptions> &decodeOptions,
                                      const DecodingProgressCallback &callback, const SegmentDiscoveryCallback &segmentCallback,
                                      std::stop_token stop = {});

    /// Transcribes a file's chunks as the incremental loader delivers them; results in time order.
    virtual Results transcribeIncrementally(IncrementalAudioStream &stream, const std::optional<DecodingOptions> &decodeOptions,
                                            const DecodingProgressCallback &callback, bool reportStates, std::stop_token stop = {});

    // ---- Model repository (no engine needed) --------------------------------------------------

    /// The repository's device-support table, or the built-in one when it cannot be fetched.
    static ModelSupportConfig fetchModelSupportConfig(const std::string &repository,
                                                      const std::optional<std::filesystem::path> &downloadBase = std::nullopt,
                                                      const std::optional<std::string> &token = std::nullopt,
                                                      const std::string &remoteConfigName = std::string(defaultModelSupportConfigFileName),
                                                      const std::string &endpoint = std::string(modelEndpointDefault));
    /// This machine's row of the repository's device-support table.
    static ModelSupport recommendedRemoteModels(const std::string &repository,
                                                const std::optional<std::filesystem::path> &downloadBase = std::nullopt,
                                                const std::optional<std::string> &token = std::nullopt,
                                                const std::string &remoteConfigName = std::string(defaultModelSupportConfigFileName),
                                                const std::string &endpoint = std::string(modelEndpointDefault));
    /// This machine's supported model folder names that match any of the patterns, in display order.
    static std::vector<std::string> fetchAvailableModels(const std::string &repository, const std::vector<std::string> &matching,
                                                         const std::optional<std::filesystem::path> &downloadBase = std::nullopt,
                                                         const std::optional<std::string> &token = std::nullopt,
                                                         const std::string &remoteConfigName = std::string(defaultModelSupportConfigFileName),
                                                         const std::string &endpoint = std::string(modelEndpointDefault));
    /// Downloads the one model folder whose name ends with `variant`; returns its local folder.
    /// Without a network the folders already downloaded are searched instead of the repository's
    /// listing, and the one found is verified offline.
    static std::filesystem::path download(const std::string &variant, const std::optional<std::filesystem::path> &downloadBase,
                                          bool useBackgroundSession, const std::string &repository,
                                          const std::optional<std::string> &token = std::nullopt,
                                          const std::string &endpoint = std::string(modelEndpointDefault),
                                          const DownloadProgressCallback &progressCallback = nullptr, std::stop_token stop = {});
    /// This machine's row of the built-in device-support table.
    static ModelSupport recommendedModels();
    /// The machine's hardware model, the identifier the device-support tables are keyed by.
    static std::string deviceName();

protected:
    /// Stores the state and reports (previous, new) to `modelStateCallback`, also when they are equal.
    void setModelState(ventrix::ModelState state);
    /// Window length of the feature extractor, 480,000 samples when it reports none.
    int64_t windowSamples() const;
    /// The engine's voice-activity detector, or a new energy detector (16 kHz, 1,600-sample frames,
    /// no overlap, threshold 0.02) when it has none.
    std::shared_ptr<VoiceActivityDetector> voiceActivityDetectorOrDefault() const;
    /// A callback that hands `callback` every reported segment moved later by `seekOffsetIndex`
    /// samples. It owns its copies, so it may run on any thread and after the call that made it.
    static SegmentDiscoveryCallback shiftedSegmentCallback(SegmentDiscoveryCallback callback, int64_t seekOffsetIndex);
    /// Runs `job(i)` for every input i in consecutive batches of `workerCount` inputs: the inputs of
    /// a batch at the same time, each on a thread of its own, and a batch only after the previous
    /// one has finished. A count of 0 or below means one input per core of the calling thread's
    /// share of the machine (all of it, or what an enclosing batch gave it). Each thread of a batch
    /// gets an equal part of that share for its predictions' own threads, so that the inputs
    /// running at once do not ask for more threads than there are cores.
    static void runInBatches(size_t count, int64_t workerCount, const std::function<void(size_t index)> &job);
    /// The engine for the length of one call: shared ownership when shared pointers own it, so that
    /// letting it go meanwhile (from a callback or another thread) cannot free it under the call;
    /// a non-owning pointer when nothing does, since its owner then keeps it for the call.
    std::shared_ptr<Murmelo> heldForCall();
    /// Keeps a failed on-demand model load for the rest of the outermost transcription call, so that
    /// the call's other inputs and chunks fail with it instead of loading again each.
    class LoadFailureScope {
    public:
        explicit LoadFailureScope(Murmelo &engine);
        ~LoadFailureScope();
        LoadFailureScope(const LoadFailureScope &) = delete;
        LoadFailureScope &operator=(const LoadFailureScope &) = delete;

    private:
        Murmelo &engine_;
    };
    /// Loads the models when they are not loaded, once for all inputs that ask at the same time;
    /// within a call, a load that failed fails the later asks with the same error.
    void loadModelsOnDemand();
    /// Calls `transcriptionStateCallback` when one is set.
    void reportTranscriptionState(TranscriptionState state) const;
    TranscriptionTimings &mutableTimings() { return currentTimings_; }
    void setModelVariant(ModelVariant variant) { modelVariant_ = variant; }
    /// Replaces the progress object with a fresh one.
    void resetProgress();
    /// Raises the progress object's total to at least `count` and returns the object.
    std::shared_ptr<ventrix::Progress> progressWithTotalAtLeast(int64_t count);

private:
    ModelVariant modelVariant_ = ModelVariant::tiny;
    ventrix::ModelState modelState_ = ventrix::ModelState::unloaded;
    ModelComputeOptions modelCompute_;
    AudioInputOptions audioInputOptions_;
    std::shared_ptr<const WhisperTokenizer> tokenizer_;
    std::shared_ptr<AudioProcessing> audioProcessor_;
    std::shared_ptr<FeatureExtracting> featureExtractor_;
    std::shared_ptr<AudioEncoding> audioEncoder_;
    std::shared_ptr<TextDecoding> textDecoder_;
    std::shared_ptr<SegmentSeeking> segmentSeeker_;
    std::shared_ptr<VoiceActivityDetector> voiceActivityDetector_;
    TranscriptionTimings currentTimings_;
    mutable std::mutex progressLock_;
    // The chunks of one recording run side by side on this engine, and each run loads the models
    // when they are not loaded yet: the first run loads under this lock, the others find them loaded
    // (or, within one call, the first one's failure).
    std::mutex onDemandLoadLock_;
    int activeCalls_ = 0;
    std::exception_ptr onDemandLoadFailure_;
    std::shared_ptr<ventrix::Progress> progress_;
    std::optional<std::filesystem::path> modelFolder_;
    std::optional<std::filesystem::path> tokenizerFolder_;
    bool useBackgroundDownloadSession_ = false;
};

} // namespace murmelo
