/*
 * Gives the default update step: it asks sampleNext for one token, then returns copies of the
 * tokens and log-probabilities with that token, its log-probability and its completed flag
 * appended.
 */
#include "Murmelo/Decoding/TokenSampling.h"

namespace murmelo {

SamplingResult TokenSampling::update(std::span<const int64_t> tokens, const LogitsView &logits,
                                     std::span<const float> logProbs) const {
    const auto chosen = sampleNext(logits);
    SamplingResult result;
    result.tokens.reserve(tokens.size() + 1);
    result.tokens.assign(tokens.begin(), tokens.end());
    result.tokens.push_back(chosen.token);
    result.logProbs.reserve(logProbs.size() + 1);
    result.logProbs.assign(logProbs.begin(), logProbs.end());
    result.logProbs.push_back(chosen.logProb);
    result.completed = chosen.completed;
    return result;
}

} // namespace murmelo
