#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace quillon {

/// The job file ("manifest.json") of one Chatterbox run: one item per chunk, in order.
struct NeuralSpeechManifest {
    struct Item {
        QString text;
        QString language;                       ///< one of the engine's language codes, e.g. "sv"
        std::optional<QString> voiceSamplePath; ///< "voice_sample"; the key is left out when absent
        QString outputPath;                     ///< absolute path of the WAV file to write ("output")
        bool operator==(const Item &) const = default;
    };
    std::vector<Item> items;
    bool operator==(const NeuralSpeechManifest &) const = default;
};

void to_json(nlohmann::json &json, const NeuralSpeechManifest::Item &item);
/// Every key but "voice_sample" is required; throws nlohmann::json::exception otherwise.
void from_json(const nlohmann::json &json, NeuralSpeechManifest::Item &item);
void to_json(nlohmann::json &json, const NeuralSpeechManifest &manifest);
void from_json(const nlohmann::json &json, NeuralSpeechManifest &manifest);

} // namespace quillon
