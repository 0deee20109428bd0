#pragma once

#include "Murmelo/Decoding/LogitsFiltering.h"

#include <set>
#include <vector>

namespace murmelo {

/// Leaves only the language tokens selectable (language detection).
class LanguageLogitsFilter : public LogitsFiltering {
public:
    LanguageLogitsFilter(std::set<int64_t> allLanguageTokens, int64_t logitsDim, int64_t sampleBegin);
    void filterLogits(const LogitsView &logits, std::span<const int64_t> tokens) const override;

    const std::vector<int64_t> &nonLanguageTokens() const { return nonLanguageTokens_; }

private:
    std::set<int64_t> allLanguageTokens_;
    int64_t logitsDim_;
    int64_t sampleBegin_;
    // Computed once: nearly the whole vocabulary.
    std::vector<int64_t> nonLanguageTokens_;
};

} // namespace murmelo
