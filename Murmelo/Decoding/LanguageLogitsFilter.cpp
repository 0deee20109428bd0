/*
 * Computes once every vocabulary id that is not a language token. While the token list has at
 * least sampleBegin entries, filterLogits writes negative infinity at those ids.
 */
#include "Murmelo/Decoding/LanguageLogitsFilter.h"

namespace murmelo {

LanguageLogitsFilter::LanguageLogitsFilter(std::set<int64_t> allLanguageTokens, int64_t logitsDim, int64_t sampleBegin)
    : allLanguageTokens_(std::move(allLanguageTokens)), logitsDim_(logitsDim), sampleBegin_(sampleBegin) {
    nonLanguageTokens_.reserve(size_t(logitsDim_ > 0 ? logitsDim_ : 0));
    for (int64_t id = 0; id < logitsDim_; ++id) {
        if (!allLanguageTokens_.contains(id)) nonLanguageTokens_.push_back(id);
    }
}

void LanguageLogitsFilter::filterLogits(const LogitsView &logits, std::span<const int64_t> tokens) const {
    // Shorter token lists leave the logits untouched.
    if (int64_t(tokens.size()) < sampleBegin_) return;
    // Ids beyond the view's count are skipped.
    for (int64_t id : nonLanguageTokens_) logits.fillIfInside(id, float16::negativeInfinity);
}

} // namespace murmelo
