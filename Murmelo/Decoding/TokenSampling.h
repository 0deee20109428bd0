#pragma once

#include "Murmelo/Decoding/LogitsView.h"

#include <cstdint>
#include <span>
#include <vector>

namespace murmelo {

/// The window's tokens and their log-probabilities after a sampling step.
struct SamplingResult {
    std::vector<int64_t> tokens;
    std::vector<float> logProbs;
    bool completed = false;
};

/// One chosen token: its id, its log-probability under the softmax of the (scaled) logits, and
/// whether it ends the window.
struct SampledToken {
    int64_t token = 0;
    float logProb = 0;
    bool completed = false;
};

/// Chooses the next token of a window from the filtered logits.
class TokenSampling {
public:
    virtual ~TokenSampling() = default;

    /// The decoding loop's step: chooses the next token without touching any list.
    virtual SampledToken sampleNext(const LogitsView &logits) const = 0;

    /// `tokens` and `logProbs` with the chosen token and its log-probability appended.
    virtual SamplingResult update(std::span<const int64_t> tokens, const LogitsView &logits,
                                  std::span<const float> logProbs) const;

    /// Makes sure the token list ends with the end-of-text token (appended with log-probability 0).
    virtual SamplingResult finalize(std::span<const int64_t> tokens, std::span<const float> logProbs) const = 0;
};

} // namespace murmelo
