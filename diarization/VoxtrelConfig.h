#pragma once

#include "VentrixCore/Core/Logging.h"
#include "VentrixCore/Core/ModelDownloadConfig.h"

#include <memory>
#include <optional>

namespace voxtrel {

class Diarizer;

/// How the diarization facade is built: where the models come from, what to do while building,
/// logging, and optionally a ready diarizer to use instead of the built-in one.
class VoxtrelConfig {
public:
    /// The models of the engine's own repository at revision "main" on the public hub.
    static ventrix::ModelDownloadConfig defaultModelDownloadConfig();

    explicit VoxtrelConfig(std::optional<ventrix::ModelDownloadConfig> modelDownloadConfig = std::nullopt,
                           bool download = false, bool verbose = false,
                           ventrix::Logging::LogLevel logLevel = ventrix::Logging::LogLevel::error, bool load = false,
                           std::shared_ptr<Diarizer> diarizer = nullptr);
    virtual ~VoxtrelConfig() = default;

    /// A ready diarizer; when set nothing else is built.
    std::shared_ptr<Diarizer> diarizer;
    ventrix::ModelDownloadConfig modelDownloadConfig;
    /// Whether the engine logs at all.
    bool verbose;
    /// The level used when `verbose` is set.
    ventrix::Logging::LogLevel logLevel;
    /// Locate (or download) the models while the facade is built; also the permission to download.
    bool download;
    /// Load the models while the facade is built.
    bool load;
};

} // namespace voxtrel
