/*
 * Declares the feature provider that carries the seven input arrays of one text-decoder step to
 * the model, keeping them as public fields that are read back by name.
 */
#pragma once

#include "platform/ml/MLFeatureProvider.h"

namespace murmelo {

/// Inputs of one text-decoder step.
class TextDecoderInput : public platform::ml::MLFeatureProvider {
public:
    TextDecoderInput(platform::ml::MLMultiArray input_ids, platform::ml::MLMultiArray cache_length, platform::ml::MLMultiArray key_cache, platform::ml::MLMultiArray value_cache, platform::ml::MLMultiArray kv_cache_update_mask, platform::ml::MLMultiArray encoder_output_embeds, platform::ml::MLMultiArray decoder_key_padding_mask);

    // These fields are public and mutable, and featureValue reads them at call time, so a change
    // made after construction is what the model receives.
    platform::ml::MLMultiArray input_ids;
    platform::ml::MLMultiArray cache_length;
    platform::ml::MLMultiArray key_cache;
    platform::ml::MLMultiArray value_cache;
    platform::ml::MLMultiArray kv_cache_update_mask;
    platform::ml::MLMultiArray encoder_output_embeds;
    platform::ml::MLMultiArray decoder_key_padding_mask;

    std::set<std::string> featureNames() const override;
    std::optional<platform::ml::MLMultiArray> featureValue(const std::string &name) const override;
};

} // namespace murmelo
