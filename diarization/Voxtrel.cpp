/*
 * Builds the engine facade: it sets logging, takes the configured diarizer or builds the default
 * pyannote one from the catalogue models, and then optionally downloads and loads the models.
 * diarize first makes sure model-managed diarizers are loaded and then forwards the call; RTTM
 * generation is a plain pass-through.
 */
#include "diarization/Voxtrel.h"

#include "VentrixCore/Core/Logging.h"
#include "VentrixCore/Core/ModelManager.h"
#include "diarization/Models/SpeakerModelCatalog.h"
#include "diarization/PyannoteConfig.h"
#include "diarization/VoxtrelDiarizer.h"
#include "diarization/VoxtrelError.h"

namespace voxtrel {

Voxtrel::Voxtrel(const VoxtrelConfig &config, std::stop_token stop) {
    // When verbose is false, logging is switched off whatever logLevel says.
    ventrix::Logging::setLogLevel(config.verbose ? config.logLevel : ventrix::Logging::LogLevel::none);
    if (config.diarizer) {
        diarizer_ = config.diarizer;
    } else {
        // The cast checks the configuration's dynamic type, so only a real PyannoteConfig can
        // build the default diarizer.
        const auto *pyannote = dynamic_cast<const PyannoteConfig *>(&config);
        if (!pyannote)
            throw VoxtrelError(VoxtrelError::Kind::invalidConfiguration,
                               "Config must be PyannoteConfig or provide custom diarizer");
        // The configuration is copied into a shared const object, so the diarizer does not depend
        // on the caller's object.
        diarizer_ = VoxtrelDiarizer::pyannote(std::make_shared<const PyannoteConfig>(*pyannote),
                                              SpeakerModelCatalog::segmenter(), SpeakerModelCatalog::embedder(),
                                              SpeakerModelCatalog::plda());
    }
    // Download runs before load, since loading needs the model files.
    if (config.download) diarizer_->downloadModels(stop);
    if (config.load) diarizer_->loadModels(stop);
}

void Voxtrel::ensureModelsLoaded(std::stop_token stop) {
    // Diarizers that are not a ventrix::ModelManager are expected to manage their own models.
    if (auto *manager = dynamic_cast<ventrix::ModelManager *>(diarizer_.get())) manager->ensureLoaded(stop);
}

void Voxtrel::unloadModels() { diarizer_->unloadModels(); }

DiarizationResult Voxtrel::diarize(std::span<const float> audio, const DiarizationOptions *options,
                                   const DiarizationProgressCallback &progressCallback, std::stop_token stop) {
    ensureModelsLoaded(stop);
    return diarizer_->diarize(audio, options, progressCallback, stop);
}

std::vector<RTTMLine>
Voxtrel::generateRTTM(const DiarizationResult &result, const SpeakerInfoStrategy &strategy,
                      const std::optional<std::vector<std::shared_ptr<murmelo::TranscriptionResult>>> &transcription,
                      const std::string &fileName) {
    return generateRTTMLines(result, strategy, transcription, fileName);
}

} // namespace voxtrel
