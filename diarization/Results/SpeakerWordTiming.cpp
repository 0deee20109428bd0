/*
 * Hashes and serializes a word together with its speaker. The JSON nests each member's own JSON
 * form, and reading requires both keys.
 */
#include "diarization/Results/SpeakerWordTiming.h"

namespace voxtrel {

size_t SpeakerWordTiming::hashValue() const {
    size_t seed = wordTiming.hashValue();
    // The same hash_combine step as in SpeakerInfo, with the speaker folded in after the word's
    // hash.
    seed ^= speaker.hashValue() + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

void to_json(nlohmann::json &json, const SpeakerWordTiming &word) {
    json = {{"wordTiming", word.wordTiming}, {"speaker", word.speaker}};
}

void from_json(const nlohmann::json &json, SpeakerWordTiming &word) {
    // `at` throws if either key is missing.
    word.wordTiming = json.at("wordTiming").get<murmelo::WordTiming>();
    word.speaker = json.at("speaker").get<SpeakerInfo>();
}

} // namespace voxtrel
