#pragma once

#include "platform/ml/MLDictionaryFeatureProvider.h"

#include <memory>

namespace murmelo {

/// Outputs of one text-decoder step; the alignment weights are optional.
class TextDecoderOutput : public platform::ml::MLFeatureProvider {
public:
    /// Holds the prediction's outputs.
    explicit TextDecoderOutput(std::shared_ptr<const platform::ml::MLFeatureProvider> provider);
    /// Builds the outputs from arrays.
    TextDecoderOutput(platform::ml::MLMultiArray logits, platform::ml::MLMultiArray key_cache_updates, platform::ml::MLMultiArray value_cache_updates, std::optional<platform::ml::MLMultiArray> alignment_heads_weights = std::nullopt);

    const std::shared_ptr<const platform::ml::MLFeatureProvider> &provider() const { return provider_; }
    std::set<std::string> featureNames() const override { return provider_->featureNames(); }
    std::optional<platform::ml::MLMultiArray> featureValue(const std::string &name) const override {
        return provider_->featureValue(name);
    }

    /// Throws WhisperError (decodingFailed) when the prediction lacks it.
    platform::ml::MLMultiArray logits() const;
    /// Throws WhisperError (decodingFailed) when the prediction lacks it.
    platform::ml::MLMultiArray key_cache_updates() const;
    /// Throws WhisperError (decodingFailed) when the prediction lacks it.
    platform::ml::MLMultiArray value_cache_updates() const;
    /// Nothing when the model does not produce it.
    std::optional<platform::ml::MLMultiArray> alignment_heads_weights() const;

private:
    std::shared_ptr<const platform::ml::MLFeatureProvider> provider_;
};

} // namespace murmelo
