/*
 * Wraps a decoder prediction, given either as a provider or built from arrays, and reads its
 * outputs by name. The three required outputs throw WhisperError when absent, while the alignment
 * weights may be missing.
 */
#include "Murmelo/Models/TextDecoderOutput.h"

#include "Murmelo/Engine/WhisperError.h"

namespace murmelo {

// The provider is shared, not rebuilt, so every accessor reads the prediction's own outputs.
TextDecoderOutput::TextDecoderOutput(std::shared_ptr<const platform::ml::MLFeatureProvider> provider) : provider_(std::move(provider)) {}

TextDecoderOutput::TextDecoderOutput(platform::ml::MLMultiArray logits, platform::ml::MLMultiArray key_cache_updates, platform::ml::MLMultiArray value_cache_updates, std::optional<platform::ml::MLMultiArray> alignment_heads_weights) {
    std::map<std::string, platform::ml::MLMultiArray> features;
    features.emplace("logits", std::move(logits));
    features.emplace("key_cache_updates", std::move(key_cache_updates));
    features.emplace("value_cache_updates", std::move(value_cache_updates));
    // Left out of the map when not given, so alignment_heads_weights later returns nothing.
    if (alignment_heads_weights) features.emplace("alignment_heads_weights", std::move(*alignment_heads_weights));
    provider_ = std::make_shared<platform::ml::MLDictionaryFeatureProvider>(std::move(features));
}

// Looks the name up again on every call; nothing is cached.
platform::ml::MLMultiArray TextDecoderOutput::logits() const {
    auto value = provider_->featureValue("logits");
    if (!value) throw WhisperError::decodingFailed("Model output \"logits\" is missing");
    return std::move(*value);
}

platform::ml::MLMultiArray TextDecoderOutput::key_cache_updates() const {
    auto value = provider_->featureValue("key_cache_updates");
    if (!value) throw WhisperError::decodingFailed("Model output \"key_cache_updates\" is missing");
    return std::move(*value);
}

platform::ml::MLMultiArray TextDecoderOutput::value_cache_updates() const {
    auto value = provider_->featureValue("value_cache_updates");
    if (!value) throw WhisperError::decodingFailed("Model output \"value_cache_updates\" is missing");
    return std::move(*value);
}

// Passes the provider's result through, so a missing output is not an error.
std::optional<platform::ml::MLMultiArray> TextDecoderOutput::alignment_heads_weights() const { return provider_->featureValue("alignment_heads_weights"); }

} // namespace murmelo
