#pragma once

#include "Murmelo/Decoding/TokenSampling.h"

#include <stdexcept>

namespace murmelo {

/// A beam-search sampler with the sampler interface. Nothing in the engine creates one: its
/// sampling operations are not implemented and refuse with std::logic_error.
class BeamSearchTokenSampler : public TokenSampling {
public:
    /// Refuses with "Invalid beam size <b> or patience <p>" when beamSize × patience is below 1.
    BeamSearchTokenSampler(int64_t beamSize, int64_t eotToken, float patience = 1);

    int64_t beamSize() const { return beamSize_; }
    int64_t eotToken() const { return eotToken_; }
    float patience() const { return patience_; }
    int64_t maxCandidates() const { return maxCandidates_; }
    const std::vector<float> &finishedSequences() const { return finishedSequences_; }

    void reset() { finishedSequences_.clear(); }

    SampledToken sampleNext(const LogitsView &logits) const override;
    SamplingResult update(std::span<const int64_t> tokens, const LogitsView &logits,
                          std::span<const float> logProbs) const override;
    SamplingResult finalize(std::span<const int64_t> tokens, std::span<const float> logProbs) const override;

private:
    int64_t beamSize_;
    int64_t eotToken_;
    float patience_;
    int64_t maxCandidates_;
    std::vector<float> finishedSequences_;
};

} // namespace murmelo
