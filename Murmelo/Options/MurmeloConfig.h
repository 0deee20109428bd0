#pragma once

#include "Murmelo/Models/ModelComputeOptions.h"
#include "Murmelo/Options/AudioInputOptions.h"
#include "VentrixCore/Core/Logging.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class AudioProcessing;
class FeatureExtracting;
class AudioEncoding;
class TextDecoding;
class LogitsFiltering;
class SegmentSeeking;
class VoiceActivityDetector;

/// The configuration the speech-recognition engine reads once, when it is built: where models come
/// from, where they run, how audio is read, which pipeline components replace the engine's own,
/// how much to log, and which lifecycle steps to run at construction. It only holds values.
///
/// `modelToken` is a secret: it is never logged or printed.
class MurmeloConfig {
public:
    /// Name or name pattern of the model variant, such as "openai_whisper-base"; absent lets the engine choose.
    std::optional<std::string> model;
    /// Folder below which downloaded model repositories are kept.
    std::optional<std::filesystem::path> downloadBase;
    /// Model hub repository to download from; absent selects the engine's default.
    std::optional<std::string> modelRepo;
    /// Access token for the model hub.
    std::optional<std::string> modelToken;
    /// Model hub endpoint; absent selects the engine's default.
    std::optional<std::string> modelEndpoint;
    /// Local folder that holds the compiled models.
    std::optional<std::string> modelFolder;
    /// Local folder of the tokenizer files.
    std::optional<std::filesystem::path> tokenizerFolder;
    /// Compute units of the three models; absent selects the engine's defaults.
    std::optional<ModelComputeOptions> computeOptions;
    /// Replacement components; absent ones are the engine's own.
    std::shared_ptr<AudioProcessing> audioProcessor;
    std::shared_ptr<FeatureExtracting> featureExtractor;
    std::shared_ptr<AudioEncoding> audioEncoder;
    std::shared_ptr<TextDecoding> textDecoder;
    std::optional<std::vector<std::shared_ptr<LogitsFiltering>>> logitsFilters;
    std::shared_ptr<SegmentSeeking> segmentSeeker;
    /// Detector of VAD chunking; absent: the engine makes an EnergyVAD when it needs one.
    std::shared_ptr<VoiceActivityDetector> voiceActivityDetector;
    /// When true, the engine sets the shared logger to `logLevel` while it is built; otherwise to none.
    bool verbose = true;
    ventrix::Logging::LogLevel logLevel = ventrix::Logging::LogLevel::info;
    std::optional<bool> prewarm;
    std::optional<bool> load;
    bool download = true;
    bool useBackgroundDownloadSession = false;

    MurmeloConfig() = default;
    MurmeloConfig(std::optional<std::string> model, std::optional<std::filesystem::path> downloadBase, std::optional<std::string> modelRepo,
                  std::optional<std::string> modelToken, std::optional<std::string> modelEndpoint, std::optional<std::string> modelFolder,
                  std::optional<std::filesystem::path> tokenizerFolder, std::optional<ModelComputeOptions> computeOptions,
                  std::optional<AudioInputOptions> audioInputConfig, std::shared_ptr<AudioProcessing> audioProcessor,
                  std::shared_ptr<FeatureExtracting> featureExtractor, std::shared_ptr<AudioEncoding> audioEncoder,
                  std::shared_ptr<TextDecoding> textDecoder, std::optional<std::vector<std::shared_ptr<LogitsFiltering>>> logitsFilters,
                  std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<VoiceActivityDetector> voiceActivityDetector,
                  bool verbose, ventrix::Logging::LogLevel logLevel, std::optional<bool> prewarm, std::optional<bool> load,
                  bool download, bool useBackgroundDownloadSession)
        : model(std::move(model)), downloadBase(std::move(downloadBase)), modelRepo(std::move(modelRepo)), modelToken(std::move(modelToken)),
          modelEndpoint(std::move(modelEndpoint)), modelFolder(std::move(modelFolder)), tokenizerFolder(std::move(tokenizerFolder)),
          computeOptions(computeOptions), audioProcessor(std::move(audioProcessor)), featureExtractor(std::move(featureExtractor)),
          audioEncoder(std::move(audioEncoder)), textDecoder(std::move(textDecoder)), logitsFilters(std::move(logitsFilters)),
          segmentSeeker(std::move(segmentSeeker)), voiceActivityDetector(std::move(voiceActivityDetector)), verbose(verbose),
          logLevel(logLevel), prewarm(prewarm), load(load), download(download), useBackgroundDownloadSession(useBackgroundDownloadSession),
          audioInputConfigStorage_(std::move(audioInputConfig)) {}

    /// Channel mode and loading mode of audio input; absent: the engine reads whole files with all
    /// channels summed (not the options' own defaults).
    const std::optional<AudioInputOptions> &audioInputConfig() const { return audioInputConfigStorage_; }
    void setAudioInputConfig(std::optional<AudioInputOptions> options) { audioInputConfigStorage_ = std::move(options); }

private:
    std::optional<AudioInputOptions> audioInputConfigStorage_;
};

} // namespace murmelo
