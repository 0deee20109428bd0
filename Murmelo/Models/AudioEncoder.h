#pragma once

#include "Murmelo/Models/AudioEncoding.h"
#include "Murmelo/Models/WhisperMLModel.h"
#include "VentrixCore/Core/Protected.h"

namespace murmelo {

/// The engine's encoder stage: runs the "AudioEncoder" model on one window's spectrogram. The
/// model reference is guarded like FeatureExtractor's.
class AudioEncoder : public AudioEncoding, public WhisperMLModel {
public:
    AudioEncoder() = default;

    std::shared_ptr<platform::ml::MLModel> model() const override { return model_.get(); }
    void setModel(std::shared_ptr<platform::ml::MLModel> model) override { model_.set(std::move(model)); }

    /// Dimension 1 of the output "encoder_output_embeds".
    std::optional<int64_t> embedSize() const override;
    /// Dimension 3 of the output "encoder_output_embeds": encoder frames per window.
    std::optional<int64_t> sequenceLength() const;

    /// Throws WhisperError(audioProcessingFailed) for features that are not a multi-array.
    std::optional<AudioEncoderOutputType> encodeFeatures(const FeatureExtractorOutputType &features, std::stop_token stop = {}) override;
    /// Throws WhisperError(modelsUnavailable) without a model, ventrix::CancellationError, or the model's own error.
    std::optional<platform::ml::MLMultiArray> encodeFeatures(const platform::ml::MLMultiArray &features, std::stop_token stop = {});

private:
    ventrix::Protected<std::shared_ptr<platform::ml::MLModel>> model_;
};

} // namespace murmelo
