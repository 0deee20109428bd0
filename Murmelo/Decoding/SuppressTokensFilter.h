#pragma once

#include "Murmelo/Decoding/LogitsFiltering.h"

#include <vector>

namespace murmelo {

/// Suppresses a fixed list of token ids at every step; ids outside the vocabulary (negative ones
/// included) suppress nothing.
class SuppressTokensFilter : public LogitsFiltering {
public:
    explicit SuppressTokensFilter(std::vector<int64_t> suppressTokens);
    void filterLogits(const LogitsView &logits, std::span<const int64_t> tokens) const override;

    const std::vector<int64_t> &suppressTokens() const { return suppressTokens_; }

private:
    std::vector<int64_t> suppressTokens_;
};

} // namespace murmelo
