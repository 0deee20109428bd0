#pragma once

#include "Murmelo/Options/DecodingOptions.h"

#include <optional>
#include <string>

namespace murmelo {

/// Whether a decoded window must be decoded again at a higher temperature, and why.
struct DecodingFallback {
    bool needsFallback = false;
    std::string fallbackReason;

    /// The quality tests in order (strict comparisons; an unset threshold or a NaN value skips its
    /// test): first token too unlikely, silence (no fallback), text too repetitive, text too
    /// unlikely. Nothing when none applies.
    static std::optional<DecodingFallback> decide(const DecodingOptions &options, bool isFirstTokenLogProbTooLow,
                                                  float noSpeechProb, float compressionRatio, float avgLogProb);

    bool operator==(const DecodingFallback &) const = default;
};

} // namespace murmelo
