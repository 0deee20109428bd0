#pragma once

#include "Murmelo/Decoding/LogitsView.h"

#include <cstdint>
#include <span>

namespace murmelo {

/// One rule applied to the next token's logits before sampling: it writes negative infinity into
/// the logits of the tokens that must not be chosen. `tokens` is the window's prompt followed by
/// the tokens sampled so far. Filters never fail and keep no state that changes after construction.
class LogitsFiltering {
public:
    virtual ~LogitsFiltering() = default;
    virtual void filterLogits(const LogitsView &logits, std::span<const int64_t> tokens) const = 0;
};

} // namespace murmelo
