/*
 * Converts chunking strategies to and from their raw strings, and builds the JSON conversion on
 * the same two functions.
 */
#include "Murmelo/Options/ChunkingStrategy.h"

namespace murmelo {

std::string rawValue(ChunkingStrategy strategy) {
    // Every value other than vad gives "none".
    return strategy == ChunkingStrategy::vad ? "vad" : "none";
}

std::optional<ChunkingStrategy> chunkingStrategyFromRawValue(std::string_view raw) {
    if (raw == "none") return ChunkingStrategy::none;
    if (raw == "vad") return ChunkingStrategy::vad;
    return std::nullopt;
}

void to_json(nlohmann::json &json, const ChunkingStrategy &strategy) {
    json = rawValue(strategy);
}

void from_json(const nlohmann::json &json, ChunkingStrategy &strategy) {
    // A non-string value throws nlohmann's type_error here, before the text is checked.
    const auto &text = json.get_ref<const std::string &>();
    const auto parsed = chunkingStrategyFromRawValue(text);
    if (!parsed) {
        // The error message carries the rejected text.
        throw nlohmann::json::other_error::create(
            501, "Cannot initialize ChunkingStrategy from invalid String value " + text, &json);
    }
    strategy = *parsed;
}

} // namespace murmelo
