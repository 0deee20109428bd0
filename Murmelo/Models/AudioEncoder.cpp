/*
 * Runs the encoder model. The variant overload accepts only a multi-array and forwards it to the
 * array overload. That overload checks for a model and for cancellation, predicts inside a
 * signpost interval and returns the named output. The shape queries read the model description and
 * give nothing without a model.
 */
#include "Murmelo/Models/AudioEncoder.h"

#include "Murmelo/Engine/Signposter.h"
#include "Murmelo/Engine/WhisperError.h"
#include "Murmelo/Models/AudioEncoderInput.h"
#include "Murmelo/Models/ModelShape.h"
#include "VentrixCore/Core/Cancellation.h"

namespace murmelo {

std::optional<int64_t> AudioEncoder::embedSize() const { return modelDimension(model(), "encoder_output_embeds", 1, false); }

std::optional<int64_t> AudioEncoder::sequenceLength() const { return modelDimension(model(), "encoder_output_embeds", 3, false); }

std::optional<AudioEncoderOutputType> AudioEncoder::encodeFeatures(const FeatureExtractorOutputType &features, std::stop_token stop) {
    const auto *spectrogram = std::get_if<platform::ml::MLMultiArray>(&features);
    // A tensor is refused here rather than converted.
    if (spectrogram == nullptr) throw WhisperError::audioProcessingFailed("AudioEncoder input must be MLMultiArray");
    auto embeddings = encodeFeatures(*spectrogram, stop);
    if (!embeddings) return std::nullopt;
    return AudioEncoderOutputType(std::move(*embeddings));
}

std::optional<platform::ml::MLMultiArray> AudioEncoder::encodeFeatures(const platform::ml::MLMultiArray &features, std::stop_token stop) {
    // The model reference is copied once, so a setModel call during the prediction leaves this run
    // on the model it started with.
    const auto current = model();
    if (!current) throw WhisperError::modelsUnavailable("Models are unavailable");
    // The model check comes before this, so a missing model reports modelsUnavailable even after a
    // stop request.
    ventrix::throwIfCancelled(stop);
    const Signposter::Interval interval(Signposter::audioEncoding(), "EncodeAudio");
    const auto output = current->prediction(AudioEncoderInput(features));
    auto embeddings = output.featureValue("encoder_output_embeds");
    if (!embeddings) throw WhisperError::transcriptionFailed("Encoder output is nil");
    return embeddings;
}

} // namespace murmelo
