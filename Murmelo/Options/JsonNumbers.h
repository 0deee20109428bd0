#pragma once

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>

namespace murmelo::json_numbers {

/// A 32-bit float as a JSON number written in the float's own shortest form ("0.2", not
/// "0.20000000298023224"); reading it back as a float gives the same value.
inline nlohmann::json fromFloat(float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    *result.ptr = '\0';
    return std::strtod(buffer, nullptr);
}

template <typename T>
inline void putOptional(nlohmann::json &json, const char *key, const std::optional<T> &value) {
    if (value) json[key] = *value;
}

inline void putOptionalFloat(nlohmann::json &json, const char *key, const std::optional<float> &value) {
    if (value) json[key] = fromFloat(*value);
}

/// Optional keys may be missing or null; both give an absent value.
template <typename T>
inline std::optional<T> getOptional(const nlohmann::json &json, const char *key) {
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) return std::nullopt;
    return found->template get<T>();
}

} // namespace murmelo::json_numbers
