/*
 * Applies the timestamp rules to one step's logits, in place. filterLogits first asks
 * effectiveSampleBegin where sampled tokens start. It then overwrites banned ranges with
 * half-precision negative infinity: the no-timestamps token, then timestamps or text depending on
 * the last one or two sampled tokens, then timestamps below the latest one. Last of all, it bans
 * all text when timestampsOutweighText finds the timestamps' total probability higher.
 */
#include "Murmelo/Decoding/TimestampRulesFilter.h"

#include "Murmelo/Decoding/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace murmelo {

TimestampRulesFilter::TimestampRulesFilter(SpecialTokens specialTokens, int64_t sampleBegin,
                                           std::optional<int64_t> maxInitialTimestampIndex, bool isModelMultilingual)
    : specialTokens_(specialTokens), sampleBegin_(sampleBegin), maxInitialTimestampIndex_(maxInitialTimestampIndex),
      isModelMultilingual_(isModelMultilingual) {}

std::optional<int64_t> TimestampRulesFilter::effectiveSampleBegin(std::span<const int64_t> tokens) const {
    if (!isModelMultilingual_) return sampleBegin_;
    // The task token follows the start of transcript. With earlier text as context the prompt begins
    // with that text, so the task token is searched in the whole prompt, not only its first tokens.
    const int64_t searchEnd = std::min<int64_t>(int64_t(tokens.size()), std::max<int64_t>(3, sampleBegin_));
    for (int64_t p = 0; p < searchEnd; ++p) {
        if (tokens[p] == specialTokens_.transcribeToken || tokens[p] == specialTokens_.translateToken) {
            return std::max(sampleBegin_, p + 1);
        }
    }
    return std::nullopt;
}

void TimestampRulesFilter::filterLogits(const LogitsView &logits, std::span<const int64_t> tokens) const {
    const auto begin = effectiveSampleBegin(tokens);
    if (!begin) return;
    const int64_t b = *begin;
    const int64_t count = int64_t(tokens.size());
    // Before sampling starts nothing changes, not even the no-timestamps token.
    if (count < b) return;
    const int64_t timeBegin = specialTokens_.timeTokenBegin;
    const int64_t n = logits.count;
    auto suppress = [&](int64_t from, int64_t to) {
        logits.fill(std::clamp<int64_t>(from, 0, n), std::clamp<int64_t>(to, 0, n), float16::negativeInfinity);
    };

    logits.fillIfInside(specialTokens_.noTimestampsToken, float16::negativeInfinity);

    if (count > b) {
        const bool lastWasTimestamp = tokens[count - 1] >= timeBegin;
        // A single sampled token counts as preceded by a timestamp. So a lone first timestamp,
        // like two timestamps in a row, bans every timestamp for the next step.
        const bool penultimateWasTimestamp = count - b == 1 || tokens[count - 2] >= timeBegin;
        if (lastWasTimestamp && penultimateWasTimestamp) suppress(timeBegin, n);
        const bool afterTextAndOneTimestamp = lastWasTimestamp && !penultimateWasTimestamp;
        // After text and one timestamp, every id below endToken is banned.
        if (afterTextAndOneTimestamp) suppress(0, specialTokens_.endToken);
        for (int64_t p = count - 1; p >= b; --p) {
            if (tokens[p] >= timeBegin) {
                // Timestamps below the latest sampled one are always banned. The latest one stays
                // allowed only right after text, so it can repeat to close a pair. With it at
                // timeBegin + 50, the ban ends before timeBegin + 50 after text, and includes it
                // otherwise.
                const int64_t upper = afterTextAndOneTimestamp ? tokens[p] : tokens[p] + 1;
                suppress(timeBegin, upper);
                break;
            }
        }
    }

    // This runs on the logits already filtered above, so banned timestamps add nothing to the sum.
    if (timestampsOutweighText(logits)) suppress(0, timeBegin);
}

bool TimestampRulesFilter::timestampsOutweighText(const LogitsView &logits) const {
    const int64_t n = logits.count;
    const int64_t offset = specialTokens_.timeTokenBegin;
    // With no text ids or no timestamp ids inside the vocabulary, the rule does not apply.
    if (offset <= 0 || offset >= n) return false;
    const float maxText = vectormath::maximumOfHalves(logits.data, offset, logits.stride);
    const uint16_t *timestamps = logits.data + offset * logits.stride;
    const int64_t timestampCount = n - offset;
    const float maxTimestamp = vectormath::maximumOfHalves(timestamps, timestampCount, logits.stride);
    // If every timestamp is already negative infinity, the text cannot be outweighed.
    if (std::isinf(maxTimestamp) && maxTimestamp < 0) return false;
    const float timestampLogSum =
        maxTimestamp +
        float(std::log(vectormath::sumExponentialsOfHalves(timestamps, timestampCount, logits.stride, maxTimestamp)));
    // Both sides share the same normaliser, and rounding is monotonic: unless the best text logit
    // lies below the timestamps' log-sum, the rounded comparison cannot hold either. Only then is
    // the normaliser over the whole vocabulary needed.
    if (!(maxText < timestampLogSum)) return false;
    // Shifting by the larger maximum keeps the exponentials from overflowing before the log.
    const float shift = std::max(maxText, maxTimestamp);
    const float normaliser =
        shift + float(std::log(vectormath::sumExponentialsOfHalves(logits.data, n, logits.stride, shift)));
    const float textLogProb = float16::round(maxText - normaliser);
    const float timestampLogProb = float16::round(timestampLogSum - normaliser);
    return textLogProb < timestampLogProb;
}

} // namespace murmelo
