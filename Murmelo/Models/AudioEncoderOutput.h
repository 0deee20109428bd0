#pragma once

#include "platform/ml/MLDictionaryFeatureProvider.h"

#include <memory>

namespace murmelo {

/// Output of the audio encoder.
class AudioEncoderOutput : public platform::ml::MLFeatureProvider {
public:
    /// Holds the prediction's outputs.
    explicit AudioEncoderOutput(std::shared_ptr<const platform::ml::MLFeatureProvider> provider);
    /// Builds the outputs from arrays.
    explicit AudioEncoderOutput(platform::ml::MLMultiArray encoder_output_embeds);

    const std::shared_ptr<const platform::ml::MLFeatureProvider> &provider() const { return provider_; }
    std::set<std::string> featureNames() const override { return provider_->featureNames(); }
    std::optional<platform::ml::MLMultiArray> featureValue(const std::string &name) const override {
        return provider_->featureValue(name);
    }

    /// Throws WhisperError (decodingFailed) when the prediction lacks it.
    platform::ml::MLMultiArray encoder_output_embeds() const;

private:
    std::shared_ptr<const platform::ml::MLFeatureProvider> provider_;
};

} // namespace murmelo
