/*
 * Builds the facade's configuration; the only logic is falling back to the default download
 * settings (the engine's repository, the hub's default endpoint and revision "main") when none is
 * given.
 */
#include "diarization/VoxtrelConfig.h"

#include "VentrixCore/Hub/HubApi.h"

namespace voxtrel {

ventrix::ModelDownloadConfig VoxtrelConfig::defaultModelDownloadConfig() {
    ventrix::ModelDownloadConfig config;
    config.modelRepo = "ventrixinc/voxtrel-coreml";
    config.endpoint = ventrix::HubApi::defaultEndpoint;
    config.revision = "main";
    return config;
}

VoxtrelConfig::VoxtrelConfig(std::optional<ventrix::ModelDownloadConfig> modelDownloadConfig, bool download,
                             bool verbose, ventrix::Logging::LogLevel logLevel, bool load,
                             std::shared_ptr<Diarizer> diarizer)
    : diarizer(std::move(diarizer)),
      modelDownloadConfig(modelDownloadConfig ? std::move(*modelDownloadConfig) : defaultModelDownloadConfig()),
      verbose(verbose), logLevel(logLevel), download(download), load(load) {}

} // namespace voxtrel
