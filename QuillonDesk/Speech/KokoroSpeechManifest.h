#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

namespace quillon {

/// The job file ("manifest.json") of one Kokoro run: one item per chunk, in order.
struct KokoroSpeechManifest {
    struct Item {
        QString text;
        QString voice;      ///< one of KokoroVoiceOption::all()
        double speed = 1.0; ///< already clamped to 0.75…1.25
        QString outputPath; ///< absolute path of the WAV file to write ("output")
        bool operator==(const Item &) const = default;
    };
    std::vector<Item> items;
    bool operator==(const KokoroSpeechManifest &) const = default;
};

void to_json(nlohmann::json &json, const KokoroSpeechManifest::Item &item);
/// Every key is required; throws nlohmann::json::exception otherwise.
void from_json(const nlohmann::json &json, KokoroSpeechManifest::Item &item);
void to_json(nlohmann::json &json, const KokoroSpeechManifest &manifest);
void from_json(const nlohmann::json &json, KokoroSpeechManifest &manifest);

} // namespace quillon
