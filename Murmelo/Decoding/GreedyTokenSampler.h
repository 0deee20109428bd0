#pragma once

#include "Murmelo/Decoding/TokenSampling.h"
#include "Murmelo/Options/DecodingOptions.h"

#include <functional>

namespace murmelo {

/// At temperature 0 takes the most likely token; at any other temperature draws from the topK most
/// probable tokens of the softmax of the logits scaled by 1 / temperature (half precision).
class GreedyTokenSampler : public TokenSampling {
public:
    /// A uniform value in [0, 1); replaceable so tests can fix the draw.
    using UniformSource = std::function<float()>;

    GreedyTokenSampler(uint16_t temperature, int64_t eotToken, DecodingOptions decodingOptions);

    uint16_t temperature = 0;
    int64_t eotToken = 0;
    DecodingOptions decodingOptions;

    SampledToken sampleNext(const LogitsView &logits) const override;
    SamplingResult finalize(std::span<const int64_t> tokens, std::span<const float> logProbs) const override;

    void setUniformSource(UniformSource source) { uniform_ = std::move(source); }

    /// A uniform value in [lo, hi) from 64 bits of the system's random source (24 of them used).
    static float systemUniform(float lo, float hi);

private:
    UniformSource uniform_;
};

} // namespace murmelo
