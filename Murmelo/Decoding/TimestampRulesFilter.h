#pragma once

#include "Murmelo/Decoding/LogitsFiltering.h"
#include "Murmelo/Decoding/WhisperTokenizer.h"

#include <optional>

namespace murmelo {

/// Keeps timestamp tokens well formed: they come in pairs, never decrease, and win over text when
/// all timestamps together are more likely than the best text token.
class TimestampRulesFilter : public LogitsFiltering {
public:
    TimestampRulesFilter(SpecialTokens specialTokens, int64_t sampleBegin, std::optional<int64_t> maxInitialTimestampIndex,
                         bool isModelMultilingual);
    void filterLogits(const LogitsView &logits, std::span<const int64_t> tokens) const override;

    /// Where sampled text starts in `tokens`, or nothing when the rules are off for this prompt.
    std::optional<int64_t> effectiveSampleBegin(std::span<const int64_t> tokens) const;

    /// Whether the timestamps together outweigh the most likely text token (the comparison is made
    /// between the two log-probabilities rounded to half precision, strictly).
    bool timestampsOutweighText(const LogitsView &logits) const;

    std::optional<int64_t> maxInitialTimestampIndex() const { return maxInitialTimestampIndex_; }

private:
    SpecialTokens specialTokens_;
    int64_t sampleBegin_;
    std::optional<int64_t> maxInitialTimestampIndex_; // kept for callers; the rules do not use it
    bool isModelMultilingual_;
};

} // namespace murmelo
