#pragma once

#include "Murmelo/Models/FeatureExtracting.h"
#include "Murmelo/Models/WhisperMLModel.h"
#include "VentrixCore/Core/Protected.h"

namespace murmelo {

/// The engine's mel stage: runs the "MelSpectrogram" model on one window. The model reference is
/// guarded by its own lock, held only to copy it, so that loading or unloading in another task
/// never waits for a prediction (a run that has taken the reference finishes with that model).
class FeatureExtractor : public FeatureExtracting, public WhisperMLModel {
public:
    FeatureExtractor() = default;

    std::shared_ptr<platform::ml::MLModel> model() const override { return model_.get(); }
    void setModel(std::shared_ptr<platform::ml::MLModel> model) override { model_.set(std::move(model)); }

    /// Dimension 1 of the output "melspectrogram_features".
    std::optional<int64_t> melCount() const override;
    /// Dimension 0 of the input "audio".
    std::optional<int64_t> windowSamples() const override;
    /// Throws WhisperError (audioProcessingFailed for a window that is not a multi-array,
    /// modelsUnavailable without a model), ventrix::CancellationError, or the model's own error.
    std::optional<FeatureExtractorOutputType> logMelSpectrogram(const AudioProcessorOutputType &window, std::stop_token stop = {}) override;

private:
    ventrix::Protected<std::shared_ptr<platform::ml::MLModel>> model_;
};

} // namespace murmelo
