#pragma once

#include "Murmelo/Decoding/WordTiming.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

/// Per token: the token id mapped to its log-probability.
using TokenLogProbs = std::map<int64_t, float>;

/// One timed stretch of recognized text (seconds) with the decoding figures it came from.
struct TranscriptionSegment {
    int64_t id = 0;
    int64_t seek = 0;
    float start = 0;
    float end = 0;
    std::string text;
    std::vector<int64_t> tokens;
    std::vector<TokenLogProbs> tokenLogProbs;
    float temperature = 0;
    float avgLogprob = 0;
    float compressionRatio = 0;
    float noSpeechProb = 0;
    std::optional<std::vector<WordTiming>> words;

    float duration() const { return end - start; }
    bool operator==(const TranscriptionSegment &) const = default;
    size_t hashValue() const;
};

/// "tokenLogProbs" holds one object per token whose keys are the token ids as decimal strings;
/// "words" is left out when absent.
void to_json(nlohmann::json &json, const TranscriptionSegment &segment);
/// The same with the keys in field order, as files are written.
void to_json(nlohmann::ordered_json &json, const TranscriptionSegment &segment);
void from_json(const nlohmann::json &json, TranscriptionSegment &segment);

} // namespace murmelo

template <> struct std::hash<murmelo::TranscriptionSegment> {
    size_t operator()(const murmelo::TranscriptionSegment &segment) const { return segment.hashValue(); }
};
