/*
 * Keeps a fixed list of token ids and, at every decoding step whatever tokens came before, sets
 * each listed id's logit to half-precision negative infinity through fillIfInside.
 */
#include "Murmelo/Decoding/SuppressTokensFilter.h"

#include "VentrixCore/Core/Logging.h"

#include <algorithm>

namespace murmelo {

SuppressTokensFilter::SuppressTokensFilter(std::vector<int64_t> suppressTokens)
    : suppressTokens_(std::move(suppressTokens)) {
    // Negative ids stay in the list; they are only reported at debug level, once, when the filter
    // is built.
    if (std::any_of(suppressTokens_.begin(), suppressTokens_.end(), [](int64_t t) { return t < 0; })) {
        ventrix::Logging::debug("SuppressTokensFilter: ignoring negative ids in suppressTokens; the -1 sentinel "
                                "(suppress default non-speech tokens) is not supported");
    }
}

void SuppressTokensFilter::filterLogits(const LogitsView &logits, std::span<const int64_t>) const {
    for (int64_t token : suppressTokens_) logits.fillIfInside(token, float16::negativeInfinity);
}

} // namespace murmelo
