/*
 * Declares a recognized word paired with its SpeakerInfo, and adds equality, hashing and JSON
 * conversion. The `std::hash` specialization lets it key unordered containers.
 */
#pragma once

#include "Murmelo/Decoding/WordTiming.h"
#include "diarization/Results/SpeakerInfo.h"

#include <nlohmann/json.hpp>

namespace voxtrel {

/// A recognized word with its speaker.
struct SpeakerWordTiming {
    murmelo::WordTiming wordTiming;
    SpeakerInfo speaker;

    // Compares word and speaker member by member. Both members also feed `hashValue`, so equal
    // values hash equally.
    bool operator==(const SpeakerWordTiming &) const = default;
    size_t hashValue() const;
};

/// {"wordTiming": <word>, "speaker": <speaker>}.
void to_json(nlohmann::json &json, const SpeakerWordTiming &word);
void from_json(const nlohmann::json &json, SpeakerWordTiming &word);

} // namespace voxtrel

// Lets standard unordered containers use `hashValue` directly.
template <> struct std::hash<voxtrel::SpeakerWordTiming> {
    size_t operator()(const voxtrel::SpeakerWordTiming &word) const { return word.hashValue(); }
};
