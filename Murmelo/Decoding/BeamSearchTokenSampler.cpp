/*
 * Holds beam-search settings behind the TokenSampling interface. The constructor rejects settings
 * that allow fewer than one candidate, and each sampling operation throws std::logic_error.
 */
#include "Murmelo/Decoding/BeamSearchTokenSampler.h"

#include <charconv>
#include <string>

namespace murmelo {

namespace {

// Formats the shortest round-trip text and appends ".0" when there is no point, exponent or
// inf/nan letter, so 2 prints as "2.0" and 1.5 as "1.5".
std::string floatText(float value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    if (text.find_first_of(".einfa") == std::string::npos) text += ".0";
    return text;
}

} // namespace

BeamSearchTokenSampler::BeamSearchTokenSampler(int64_t beamSize, int64_t eotToken, float patience)
    : beamSize_(beamSize), eotToken_(eotToken), patience_(patience),
      maxCandidates_(int64_t(float(beamSize) * patience)) {
    if (maxCandidates_ < 1) {
        throw std::invalid_argument("Invalid beam size " + std::to_string(beamSize) + " or patience " +
                                    floatText(patience));
    }
}

SampledToken BeamSearchTokenSampler::sampleNext(const LogitsView &) const {
    throw std::logic_error("Not implemented: update(tokens:logits:logProbs:)");
}

SamplingResult BeamSearchTokenSampler::update(std::span<const int64_t>, const LogitsView &,
                                              std::span<const float>) const {
    throw std::logic_error("Not implemented: update(tokens:logits:logProbs:)");
}

SamplingResult BeamSearchTokenSampler::finalize(std::span<const int64_t>, std::span<const float>) const {
    throw std::logic_error("Not implemented: finalize(tokens:logProbs:)");
}

} // namespace murmelo
