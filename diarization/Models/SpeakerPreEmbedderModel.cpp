/*
 * Wraps the pre-embedder model. loadModel validates the model's interface and stores it, and
 * expectedWaveformLength reports the per-chunk sample count that the embedder checks its sliding
 * windows against.
 */
#include "diarization/Models/SpeakerPreEmbedderModel.h"

#include "VentrixCore/Core/Logging.h"
#include "diarization/VoxtrelError.h"

namespace voxtrel {

SpeakerPreEmbedderModel::SpeakerPreEmbedderModel(std::filesystem::path modelURL,
                                                 platform::ml::MLComputeUnits computeUnits)
    : modelURL_(std::move(modelURL)), computeUnits_(computeUnits) {}

void SpeakerPreEmbedderModel::loadModel(bool prewarm) {
    platform::ml::MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits_;
    auto model = std::make_shared<const platform::ml::MLModel>(modelURL_, configuration);
    const auto &description = model->modelDescription();
    const auto *waveforms = description.input("waveforms");
    if (!waveforms || waveforms->shape.size() < 2 || !description.output("preprocessor_output_1"))
        throw VoxtrelError(VoxtrelError::Kind::invalidModelOutput,
                           "The speaker pre-embedder model cannot be used: it needs a \"waveforms\" input and a "
                           "\"preprocessor_output_1\" output.");
    // On prewarm the model is loaded and checked but then discarded, so model() keeps returning
    // whatever it held before.
    if (!prewarm) model_.set(std::move(model));
}

// Reads dimension 1 of the declared "waveforms" shape, so a [1, N] input gives N. Without a loaded
// model it logs an error and returns 0.
int64_t SpeakerPreEmbedderModel::expectedWaveformLength() const {
    const auto model = model_.get();
    const auto *waveforms = model ? model->modelDescription().input("waveforms") : nullptr;
    if (!waveforms || waveforms->shape.size() < 2) {
        ventrix::Logging::error("Failed to get waveform shape for PreEmbedderModel");
        return 0;
    }
    return waveforms->shape[1];
}

} // namespace voxtrel
