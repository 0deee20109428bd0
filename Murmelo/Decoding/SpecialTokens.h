#pragma once

#include <cstdint>

namespace murmelo {

/// The ids of the decoder's special tokens, looked up once in the vocabulary (fallback ids where
/// it lacks one). Ids below specialTokenBegin are text; timestamps start at timeTokenBegin.
struct SpecialTokens {
    int64_t endToken = 50257;
    int64_t englishToken = 50259;
    int64_t noSpeechToken = 50362;
    int64_t noTimestampsToken = 50363;
    int64_t specialTokenBegin = 50257;
    int64_t startOfPreviousToken = 50361;
    int64_t startOfTranscriptToken = 50258;
    int64_t timeTokenBegin = 50364;
    int64_t transcribeToken = 50359;
    int64_t translateToken = 50358;
    int64_t whitespaceToken = 220;

    bool operator==(const SpecialTokens &) const = default;
};

} // namespace murmelo
