#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace murmelo {

/// How long audio is cut before transcription: not at all, or at silences found by voice activity detection.
enum class ChunkingStrategy { none, vad };

inline constexpr std::array<ChunkingStrategy, 2> allChunkingStrategies{ChunkingStrategy::none, ChunkingStrategy::vad};

/// The raw value: "none" or "vad".
std::string rawValue(ChunkingStrategy strategy);
/// The strategy of a raw value; nothing for any other text.
std::optional<ChunkingStrategy> chunkingStrategyFromRawValue(std::string_view raw);

void to_json(nlohmann::json &json, const ChunkingStrategy &strategy);
/// Throws nlohmann::json::other_error (corrupted data) for a string that is no strategy.
void from_json(const nlohmann::json &json, ChunkingStrategy &strategy);

} // namespace murmelo
