/*
 * Converts the Chatterbox job manifest to and from JSON for nlohmann. It matches the Kokoro one,
 * except that items carry a language and an optional voice sample instead of a voice and speed.
 */
#include "QuillonDesk/Speech/NeuralSpeechManifest.h"

namespace quillon {

void to_json(nlohmann::json &json, const NeuralSpeechManifest::Item &item) {
    json = nlohmann::json{{"text", item.text.toStdString()},
                          {"language", item.language.toStdString()},
                          {"output", item.outputPath.toStdString()}};
    // Only a sample that is present writes the key.
    if (item.voiceSamplePath) json["voice_sample"] = item.voiceSamplePath->toStdString();
}

void from_json(const nlohmann::json &json, NeuralSpeechManifest::Item &item) {
    item.text = QString::fromStdString(json.at("text").get<std::string>());
    item.language = QString::fromStdString(json.at("language").get<std::string>());
    // Cleared first, so an item reused for parsing does not keep a sample from earlier JSON.
    item.voiceSamplePath.reset();
    if (const auto sample = json.find("voice_sample"); sample != json.end()) {
        item.voiceSamplePath = QString::fromStdString(sample->get<std::string>());
    }
    item.outputPath = QString::fromStdString(json.at("output").get<std::string>());
}

void to_json(nlohmann::json &json, const NeuralSpeechManifest &manifest) { json = nlohmann::json{{"items", manifest.items}}; }

void from_json(const nlohmann::json &json, NeuralSpeechManifest &manifest) {
    manifest.items = json.at("items").get<std::vector<NeuralSpeechManifest::Item>>();
}

} // namespace quillon
