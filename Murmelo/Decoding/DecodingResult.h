#pragma once

#include "Murmelo/Decoding/DecodingCache.h"
#include "Murmelo/Decoding/DecodingFallback.h"
#include "Murmelo/Decoding/TranscriptionSegment.h"
#include "Murmelo/Decoding/TranscriptionTimings.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

/// The outcome of decoding one window.
struct DecodingResult {
    std::string language;
    std::map<std::string, float> languageProbs;
    std::vector<int64_t> tokens;
    std::vector<TokenLogProbs> tokenLogProbs;
    std::string text;
    float avgLogProb = 0;
    float noSpeechProb = 0;
    float temperature = 0;
    float compressionRatio = 0;
    std::optional<DecodingCache> cache;
    std::optional<TranscriptionTimings> timings;
    std::optional<DecodingFallback> fallback;

    /// Empty texts and lists, zero figures, no cache, timings or fallback decision.
    static DecodingResult emptyResults() { return {}; }
};

} // namespace murmelo
