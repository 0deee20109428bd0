#pragma once

#include "Murmelo/Decoding/LogitsFiltering.h"
#include "Murmelo/Decoding/WhisperTokenizer.h"

namespace murmelo {

/// At the first sampled position only, suppresses the blank and the end-of-text token, so that a
/// window never starts with nothing.
class SuppressBlankFilter : public LogitsFiltering {
public:
    SuppressBlankFilter(SpecialTokens specialTokens, int64_t sampleBegin);
    void filterLogits(const LogitsView &logits, std::span<const int64_t> tokens) const override;

private:
    SpecialTokens specialTokens_;
    int64_t sampleBegin_;
};

} // namespace murmelo
