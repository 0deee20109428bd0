/*
 * Implements the decoder-step input provider. The constructor takes seven arrays, and the two
 * lookups expose them under fixed feature names that must match the field list one to one.
 */
#include "Murmelo/Models/TextDecoderInput.h"

namespace murmelo {

// Each argument is taken by value and moved into the field of the same name.
TextDecoderInput::TextDecoderInput(platform::ml::MLMultiArray input_ids, platform::ml::MLMultiArray cache_length, platform::ml::MLMultiArray key_cache, platform::ml::MLMultiArray value_cache, platform::ml::MLMultiArray kv_cache_update_mask, platform::ml::MLMultiArray encoder_output_embeds, platform::ml::MLMultiArray decoder_key_padding_mask)
    : input_ids(std::move(input_ids)), cache_length(std::move(cache_length)), key_cache(std::move(key_cache)), value_cache(std::move(value_cache)), kv_cache_update_mask(std::move(kv_cache_update_mask)), encoder_output_embeds(std::move(encoder_output_embeds)), decoder_key_padding_mask(std::move(decoder_key_padding_mask)) {}

// The set is fixed and does not depend on the arrays, so a name added here needs a branch in
// featureValue too.
std::set<std::string> TextDecoderInput::featureNames() const { return {"input_ids", "cache_length", "key_cache", "value_cache", "kv_cache_update_mask", "encoder_output_embeds", "decoder_key_padding_mask"}; }

std::optional<platform::ml::MLMultiArray> TextDecoderInput::featureValue(const std::string &name) const {
    if (name == "input_ids") return input_ids;
    if (name == "cache_length") return cache_length;
    if (name == "key_cache") return key_cache;
    if (name == "value_cache") return value_cache;
    if (name == "kv_cache_update_mask") return kv_cache_update_mask;
    if (name == "encoder_output_embeds") return encoder_output_embeds;
    if (name == "decoder_key_padding_mask") return decoder_key_padding_mask;
    // Any other name, including one that differs only in case, gives nothing rather than throwing.
    return std::nullopt;
}

} // namespace murmelo
