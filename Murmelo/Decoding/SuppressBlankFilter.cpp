/*
 * Bans the blank and end-of-text logits only at the step where the sequence length equals
 * sampleBegin; every other step passes unchanged.
 */
#include "Murmelo/Decoding/SuppressBlankFilter.h"

namespace murmelo {

SuppressBlankFilter::SuppressBlankFilter(SpecialTokens specialTokens, int64_t sampleBegin)
    : specialTokens_(specialTokens), sampleBegin_(sampleBegin) {}

void SuppressBlankFilter::filterLogits(const LogitsView &logits, std::span<const int64_t> tokens) const {
    // A length other than sampleBegin means this is not the first sampled position.
    if (int64_t(tokens.size()) != sampleBegin_) return;
    logits.fillIfInside(specialTokens_.whitespaceToken, float16::negativeInfinity);
    logits.fillIfInside(specialTokens_.endToken, float16::negativeInfinity);
}

} // namespace murmelo
