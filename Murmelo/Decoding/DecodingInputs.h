#pragma once

#include "platform/ml/MLMultiArray.h"

#include <cstdint>
#include <vector>

namespace murmelo {

/// The decoder state of one window: the prompt, the next step's token and cache length, the
/// key-value caches, the alignment rows and the two masks. Made once per run by the text decoder
/// and reset in place between windows. Used by one window at a time; it has no lock.
class DecodingInputs {
public:
    DecodingInputs(std::vector<int64_t> initialPrompt, platform::ml::MLMultiArray inputIds,
                   platform::ml::MLMultiArray cacheLength, platform::ml::MLMultiArray keyCache,
                   platform::ml::MLMultiArray valueCache, platform::ml::MLMultiArray alignmentWeights,
                   platform::ml::MLMultiArray kvCacheUpdateMask, platform::ml::MLMultiArray decoderKeyPaddingMask);
    virtual ~DecodingInputs() = default;

    std::vector<int64_t> initialPrompt;
    platform::ml::MLMultiArray inputIds;
    platform::ml::MLMultiArray cacheLength;
    platform::ml::MLMultiArray keyCache;
    platform::ml::MLMultiArray valueCache;
    platform::ml::MLMultiArray alignmentWeights;
    platform::ml::MLMultiArray kvCacheUpdateMask;
    platform::ml::MLMultiArray decoderKeyPaddingMask;

    /// Makes positions 0 ..< n ready for a new window: cache length 0, position 0 visible and
    /// written next, positions 1 ..< n hidden. `n` is brought into 1 ... the masks' length; later
    /// positions, the caches, the alignment rows and the prompt are left as they are.
    virtual void reset(int64_t n);
};

} // namespace murmelo
