/*
 * A seeded generator: next steps a 64-bit state by a fixed increment and scrambles it, and both
 * range helpers draw only from next, so one seed gives one fixed sequence of indices and floats.
 */
#include "diarization/Clustering/SplitMix64.h"

namespace voxtrel {

uint64_t SplitMix64::next() {
    state_ += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

uint64_t SplitMix64::nextIndex(uint64_t count) {
    using Wide = unsigned __int128;
    Wide product = static_cast<Wide>(next()) * count;
    auto low = static_cast<uint64_t>(product);
    // Only a low part below count can carry bias; the threshold (2^64 - count) mod count decides a
    // redraw, e.g. count 3 redraws a low part of 0.
    if (low < count) {
        const uint64_t threshold = (0 - count) % count;
        while (low < threshold) {
            product = static_cast<Wide>(next()) * count;
            low = static_cast<uint64_t>(product);
        }
    }
    return static_cast<uint64_t>(product >> 64);
}

float SplitMix64::nextFloat(float low, float high) {
    const float span = high - low;
    for (;;) {
        const auto bits = static_cast<float>(next() & 0xFFFFFFULL);
        const float value = bits / 16777216.0f * span + low;
        // Rounding can push the value up to high, which is redrawn so the range stays half-open.
        if (value != high) return value;
    }
}

} // namespace voxtrel
