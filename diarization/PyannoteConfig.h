#pragma once

#include "diarization/VoxtrelConfig.h"

#include <cstdint>
#include <optional>
#include <string>

namespace voxtrel {

/// The configuration of the built-in diarization pipeline: the base settings plus its parallelism.
class PyannoteConfig : public VoxtrelConfig {
public:
    PyannoteConfig(std::optional<ventrix::ModelDownloadConfig> modelDownloadConfig, bool download, bool load,
                   bool verbose, ventrix::Logging::LogLevel logLevel, bool fullRedundancy,
                   int64_t concurrentSegmenterWorkers, std::optional<int64_t> concurrentEmbedderWorkers,
                   std::shared_ptr<Diarizer> diarizer = nullptr);

    /// The download settings one by one.
    PyannoteConfig(std::optional<std::string> downloadBase, std::string modelRepo,
                   std::optional<std::string> modelToken, std::optional<std::string> modelFolder, bool download,
                   bool useBackgroundSession, std::string endpoint, std::string revision, bool load, bool verbose,
                   ventrix::Logging::LogLevel logLevel, bool fullRedundancy, int64_t concurrentSegmenterWorkers,
                   std::optional<int64_t> concurrentEmbedderWorkers, std::shared_ptr<Diarizer> diarizer = nullptr);

    /// Consecutive segmenter chunks overlap, so that windows continue on one grid.
    bool fullRedundancy;
    int64_t concurrentSegmenterWorkers;
    /// Embedding workers per clip; none lets the run choose.
    std::optional<int64_t> concurrentEmbedderWorkers;
};

} // namespace voxtrel
