/*
 * Converts the Kokoro job manifest to and from JSON through nlohmann's to_json/from_json hooks, so
 * `nlohmann::json(manifest)` and `get<KokoroSpeechManifest>()` work. The whole manifest is an
 * object whose "items" array holds one object per chunk.
 */
#include "QuillonDesk/Speech/KokoroSpeechManifest.h"

namespace quillon {

void to_json(nlohmann::json &json, const KokoroSpeechManifest::Item &item) {
    // The field outputPath is written under the key "output", which from_json reads back.
    json = nlohmann::json{{"text", item.text.toStdString()},
                          {"voice", item.voice.toStdString()},
                          {"speed", item.speed},
                          {"output", item.outputPath.toStdString()}};
}

void from_json(const nlohmann::json &json, KokoroSpeechManifest::Item &item) {
    item.text = QString::fromStdString(json.at("text").get<std::string>());
    item.voice = QString::fromStdString(json.at("voice").get<std::string>());
    // Throws when "speed" is missing or not a number.
    item.speed = json.at("speed").get<double>();
    item.outputPath = QString::fromStdString(json.at("output").get<std::string>());
}

void to_json(nlohmann::json &json, const KokoroSpeechManifest &manifest) { json = nlohmann::json{{"items", manifest.items}}; }

void from_json(const nlohmann::json &json, KokoroSpeechManifest &manifest) {
    manifest.items = json.at("items").get<std::vector<KokoroSpeechManifest::Item>>();
}

} // namespace quillon
