#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <string>

namespace murmelo {

/// What the decoder is asked to do with the speech: write it down, or translate it to English.
enum class DecodingTask { transcribe, translate };

inline constexpr std::array<DecodingTask, 2> allDecodingTasks{DecodingTask::transcribe, DecodingTask::translate};

/// "transcribe" or "translate".
std::string toString(DecodingTask task);

/// Stored as an object with exactly one of the keys "transcribe" / "translate" holding {}.
void to_json(nlohmann::json &json, const DecodingTask &task);
/// Throws nlohmann::json::type_error "Invalid number of keys found, expected one." when the object
/// holds neither key or both.
void from_json(const nlohmann::json &json, DecodingTask &task);

} // namespace murmelo
