/*
 * Builds the pipeline configuration in one of two ways. The second constructor packs separately
 * passed download settings into a ModelDownloadConfig and delegates to the first. The first passes
 * the shared settings to VoxtrelConfig and stores the three parallelism fields.
 */
#include "diarization/PyannoteConfig.h"

namespace voxtrel {

// VoxtrelConfig takes its arguments as (download, verbose, logLevel, load), while this constructor
// takes (download, load, verbose, logLevel). Because these are all bools next to each other, a
// mismatch in order still compiles, so keep the order straight when either signature changes.
PyannoteConfig::PyannoteConfig(std::optional<ventrix::ModelDownloadConfig> modelDownloadConfig, bool download,
                               bool load, bool verbose, ventrix::Logging::LogLevel logLevel, bool fullRedundancy,
                               int64_t concurrentSegmenterWorkers, std::optional<int64_t> concurrentEmbedderWorkers,
                               std::shared_ptr<Diarizer> diarizer)
    : VoxtrelConfig(std::move(modelDownloadConfig), download, verbose, logLevel, load, std::move(diarizer)),
      fullRedundancy(fullRedundancy), concurrentSegmenterWorkers(concurrentSegmenterWorkers),
      concurrentEmbedderWorkers(concurrentEmbedderWorkers) {}

// Through this constructor the download config is always present, never nullopt. Its fields are
// passed by position, so their order must follow what ModelDownloadConfig expects.
PyannoteConfig::PyannoteConfig(std::optional<std::string> downloadBase, std::string modelRepo,
                               std::optional<std::string> modelToken, std::optional<std::string> modelFolder,
                               bool download, bool useBackgroundSession, std::string endpoint, std::string revision,
                               bool load, bool verbose, ventrix::Logging::LogLevel logLevel, bool fullRedundancy,
                               int64_t concurrentSegmenterWorkers, std::optional<int64_t> concurrentEmbedderWorkers,
                               std::shared_ptr<Diarizer> diarizer)
    : PyannoteConfig(
          ventrix::ModelDownloadConfig{std::move(downloadBase), std::move(modelRepo), std::move(modelToken),
                                       std::move(modelFolder), useBackgroundSession, std::move(endpoint),
                                       std::move(revision)},
          download, load, verbose, logLevel, fullRedundancy, concurrentSegmenterWorkers, concurrentEmbedderWorkers,
          std::move(diarizer)) {}

} // namespace voxtrel
