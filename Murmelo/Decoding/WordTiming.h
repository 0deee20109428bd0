#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace murmelo {

/// One recognized word with its tokens, times (seconds) and probability.
struct WordTiming {
    std::string word;
    std::vector<int64_t> tokens;
    float start = 0;
    float end = 0;
    float probability = 0;

    float duration() const { return end - start; }
    bool operator==(const WordTiming &) const = default;
    size_t hashValue() const;
};

void to_json(nlohmann::json &json, const WordTiming &word);
/// The same with the keys in field order, as files are written.
void to_json(nlohmann::ordered_json &json, const WordTiming &word);
void from_json(const nlohmann::json &json, WordTiming &word);

} // namespace murmelo

template <> struct std::hash<murmelo::WordTiming> {
    size_t operator()(const murmelo::WordTiming &word) const { return word.hashValue(); }
};
