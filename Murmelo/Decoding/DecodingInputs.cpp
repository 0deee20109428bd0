/*
 * Builds one window's decoder state by moving each array in, and reset prepares the cache length
 * and both masks in place for the next window.
 */
#include "Murmelo/Decoding/DecodingInputs.h"

#include <algorithm>

namespace murmelo {

DecodingInputs::DecodingInputs(std::vector<int64_t> initialPrompt, platform::ml::MLMultiArray inputIds,
                               platform::ml::MLMultiArray cacheLength, platform::ml::MLMultiArray keyCache,
                               platform::ml::MLMultiArray valueCache, platform::ml::MLMultiArray alignmentWeights,
                               platform::ml::MLMultiArray kvCacheUpdateMask,
                               platform::ml::MLMultiArray decoderKeyPaddingMask)
    : initialPrompt(std::move(initialPrompt)), inputIds(std::move(inputIds)), cacheLength(std::move(cacheLength)),
      keyCache(std::move(keyCache)), valueCache(std::move(valueCache)), alignmentWeights(std::move(alignmentWeights)),
      kvCacheUpdateMask(std::move(kvCacheUpdateMask)), decoderKeyPaddingMask(std::move(decoderKeyPaddingMask)) {}

void DecodingInputs::reset(int64_t n) {
    // The shorter mask bounds every index written below, and n is brought into 1 ... that length.
    const int64_t length = std::min(kvCacheUpdateMask.count(), decoderKeyPaddingMask.count());
    n = std::clamp<int64_t>(n, 1, length);
    // Nothing is written when a mask or the cache length has no elements.
    if (length <= 0 || cacheLength.count() <= 0) return;
    cacheLength.setValue(0, 0);
    decoderKeyPaddingMask.setValue(0, 0);
    kvCacheUpdateMask.setValue(0, 1);
    // Example with n = 3: the padding mask becomes 0, -10000, -10000 and the update mask becomes
    // 1, 0, 0.
    for (int64_t i = 1; i < n; ++i) {
        decoderKeyPaddingMask.setValue(i, -10000);
        kvCacheUpdateMask.setValue(i, 0);
    }
}

} // namespace murmelo
