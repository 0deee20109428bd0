#pragma once

#include "Murmelo/Decoding/DecodingCache.h"

#include "platform/ml/MLMultiArray.h"

#include <optional>

namespace murmelo {

/// The seven arrays of one decoder step.
struct TextDecoderMLMultiArrayInputType {
    platform::ml::MLMultiArray inputIds;
    platform::ml::MLMultiArray cacheLength;
    platform::ml::MLMultiArray keyCache;
    platform::ml::MLMultiArray valueCache;
    platform::ml::MLMultiArray kvCacheUpdateMask;
    platform::ml::MLMultiArray encoderOutputEmbeds;
    platform::ml::MLMultiArray decoderKeyPaddingMask;
};

/// What one decoder step gives: the next token's logits and this step's cache updates.
struct TextDecoderMLMultiArrayOutputType {
    std::optional<platform::ml::MLMultiArray> logits;
    std::optional<DecodingCache> cache;
};

} // namespace murmelo
