#pragma once

#include <cstdint>

namespace voxtrel {

/// A small seeded random source, so that K-means gives the same labels on every machine and run.
class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}

    uint64_t next();

    /// Uniform index in [0, count) without modulo bias (multiply-shift with rejection); count > 0.
    uint64_t nextIndex(uint64_t count);

    /// Uniform float in [low, high); the range must be finite and not empty.
    float nextFloat(float low, float high);

private:
    uint64_t state_;
};

} // namespace voxtrel
