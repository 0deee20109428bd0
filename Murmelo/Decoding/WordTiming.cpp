/*
 * Gives WordTiming a hash and converts it to and from JSON, with the same field order in hashing
 * and in the written object; the output overloads for plain and ordered JSON share one template,
 * so both write the same keys and values.
 */
#include "Murmelo/Decoding/WordTiming.h"

#include "Murmelo/Decoding/HashCombine.h"
#include "Murmelo/Options/JsonNumbers.h"

namespace murmelo {

// Folds every field into one seed, tokens one at a time in order, so two timings equal under the
// defaulted == also get the same hash.
size_t WordTiming::hashValue() const {
    size_t seed = 0;
    hashing::combine(seed, word);
    for (auto token : tokens) hashing::combine(seed, token);
    hashing::combine(seed, start);
    hashing::combine(seed, end);
    hashing::combine(seed, probability);
    return seed;
}

namespace {

template <typename Json> void encode(Json &json, const WordTiming &w) {
    using json_numbers::fromFloat;
    json = {{"word", w.word}, {"tokens", w.tokens}, {"start", fromFloat(w.start)},
            {"end", fromFloat(w.end)}, {"probability", fromFloat(w.probability)}};
}

} // namespace

void to_json(nlohmann::json &json, const WordTiming &w) {
    encode(json, w);
}
void to_json(nlohmann::ordered_json &json, const WordTiming &w) {
    encode(json, w);
}

void from_json(const nlohmann::json &json, WordTiming &w) {
    // Reads into a fresh value and assigns only after all five keys are read, so a missing key or
    // wrong type (json.at and get_to throw) leaves `w` unchanged.
    WordTiming read;
    json.at("word").get_to(read.word);
    json.at("tokens").get_to(read.tokens);
    json.at("start").get_to(read.start);
    json.at("end").get_to(read.end);
    json.at("probability").get_to(read.probability);
    w = std::move(read);
}

} // namespace murmelo
