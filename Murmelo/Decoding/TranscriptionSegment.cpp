/*
 * Hashes a transcription segment and converts it to and from JSON, field by field. hashValue folds
 * every field into one seed in a fixed order, so segments with equal fields hash alike. The
 * encoder writes the per-token log probabilities as objects keyed by decimal token id, and
 * from_json parses those keys back and rejects any key that is not a whole integer.
 */
#include "Murmelo/Decoding/TranscriptionSegment.h"

#include "Murmelo/Decoding/HashCombine.h"
#include "Murmelo/Options/JsonNumbers.h"

#include <charconv>

namespace murmelo {

size_t TranscriptionSegment::hashValue() const {
    size_t seed = 0;
    hashing::combine(seed, id);
    hashing::combine(seed, seek);
    hashing::combine(seed, start);
    hashing::combine(seed, end);
    hashing::combine(seed, text);
    for (auto token : tokens) hashing::combine(seed, token);
    for (const auto &entry : tokenLogProbs) {
        for (const auto &[token, logProb] : entry) {
            hashing::combine(seed, token);
            hashing::combine(seed, logProb);
        }
    }
    hashing::combine(seed, temperature);
    hashing::combine(seed, avgLogprob);
    hashing::combine(seed, compressionRatio);
    hashing::combine(seed, noSpeechProb);
    // Folding in whether words exist keeps a segment with no word list apart from one with an
    // empty list, which would otherwise add nothing to the seed.
    hashing::combine(seed, words.has_value());
    if (words) {
        for (const auto &word : *words) hashing::combine(seed, word.hashValue());
    }
    return seed;
}

namespace {

template <typename Json> void encode(Json &json, const TranscriptionSegment &s) {
    using json_numbers::fromFloat;
    auto logProbs = Json::array();
    for (const auto &entry : s.tokenLogProbs) {
        auto object = Json::object();
        // JSON object keys are strings, so each token id is written in decimal: token 50257
        // becomes the key "50257".
        for (const auto &[token, logProb] : entry) object[std::to_string(token)] = fromFloat(logProb);
        logProbs.push_back(std::move(object));
    }
    json = Json::object();
    json["id"] = s.id;
    json["seek"] = s.seek;
    json["start"] = fromFloat(s.start);
    json["end"] = fromFloat(s.end);
    json["text"] = s.text;
    json["tokens"] = s.tokens;
    json["tokenLogProbs"] = std::move(logProbs);
    json["temperature"] = fromFloat(s.temperature);
    json["avgLogprob"] = fromFloat(s.avgLogprob);
    json["compressionRatio"] = fromFloat(s.compressionRatio);
    json["noSpeechProb"] = fromFloat(s.noSpeechProb);
    // The words key is written only when the segment has a word list; an empty list is still
    // written, as [].
    if (s.words) json["words"] = *s.words;
}

} // namespace

void to_json(nlohmann::json &json, const TranscriptionSegment &s) {
    encode(json, s);
}
void to_json(nlohmann::ordered_json &json, const TranscriptionSegment &s) {
    encode(json, s);
}

void from_json(const nlohmann::json &json, TranscriptionSegment &segment) {
    // Built in a local segment and moved into `segment` at the end, so any throw leaves the target
    // untouched.
    TranscriptionSegment s;
    json.at("id").get_to(s.id);
    json.at("seek").get_to(s.seek);
    json.at("start").get_to(s.start);
    json.at("end").get_to(s.end);
    json.at("text").get_to(s.text);
    json.at("tokens").get_to(s.tokens);
    for (const auto &object : json.at("tokenLogProbs")) {
        TokenLogProbs entry;
        for (const auto &[key, value] : object.items()) {
            int64_t token = 0;
            // The whole key must parse: "12a", "" or a number beyond the int64_t range fail, while
            // "-5" reads as -5.
            const auto parsed = std::from_chars(key.data(), key.data() + key.size(), token);
            if (parsed.ec != std::errc{} || parsed.ptr != key.data() + key.size()) {
                throw nlohmann::json::type_error::create(302, "token id key is not an integer: " + key, &object);
            }
            entry[token] = value.get<float>();
        }
        s.tokenLogProbs.push_back(std::move(entry));
    }
    json.at("temperature").get_to(s.temperature);
    json.at("avgLogprob").get_to(s.avgLogprob);
    json.at("compressionRatio").get_to(s.compressionRatio);
    json.at("noSpeechProb").get_to(s.noSpeechProb);
    s.words = json_numbers::getOptional<std::vector<WordTiming>>(json, "words");
    segment = std::move(s);
}

} // namespace murmelo
