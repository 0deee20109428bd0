/*
 * Reads and writes the device-support rows as JSON with nlohmann; a missing required key makes
 * at() throw.
 */
#include "Murmelo/Models/ModelSupport.h"

#include <nlohmann/json.hpp>

namespace murmelo {

void to_json(nlohmann::json &json, const ModelSupport &support) {
    json = nlohmann::json{{"default", support.defaultModel}, {"supported", support.supported}};
}

void from_json(const nlohmann::json &json, ModelSupport &support) {
    support.defaultModel = json.at("default").get<std::string>();
    support.supported = json.at("supported").get<std::vector<std::string>>();
    // Disabled models are not part of the JSON, so reading resets them to empty;
    // ModelSupportConfig fills them later from the full table.
    support.disabled.clear();
}

void to_json(nlohmann::json &json, const DeviceSupport &support) {
    json = nlohmann::json::object();
    if (support.chips) json["chips"] = *support.chips;
    json["identifiers"] = support.identifiers;
    json["models"] = support.models;
}

void from_json(const nlohmann::json &json, DeviceSupport &support) {
    support.chips.reset();
    // An absent or null "chips" reads as no value, matching to_json, which omits it.
    if (json.contains("chips") && !json.at("chips").is_null()) support.chips = json.at("chips").get<std::string>();
    support.identifiers = json.at("identifiers").get<std::vector<std::string>>();
    support.models = json.at("models").get<ModelSupport>();
}

} // namespace murmelo
