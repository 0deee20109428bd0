/*
 * Writes and reads the channel mode as a one-key object whose key names the alternative and whose
 * "_0" holds its payload.
 */
#include "Murmelo/Options/AudioInputOptions.h"

#include <nlohmann/json.hpp>

namespace murmelo {

void to_json(nlohmann::json &json, const AudioInputOptions::ChannelMode &mode) {
    json = nlohmann::json::object();
    if (const auto *specific = std::get_if<AudioInputOptions::SpecificChannel>(&mode)) {
        json["specificChannel"] = {{"_0", specific->index}};
        return;
    }
    // When the mode is not the specific channel, it must be the variant's only other alternative.
    const auto &sum = std::get<AudioInputOptions::SumChannels>(mode);
    auto inner = nlohmann::json::object();
    // An absent list leaves the inner object empty, giving {"sumChannels": {}}, while an empty
    // list is written as "_0": [].
    if (sum.channels) inner["_0"] = *sum.channels;
    json["sumChannels"] = inner;
}

void from_json(const nlohmann::json &json, AudioInputOptions::ChannelMode &mode) {
    const bool isObject = json.is_object();
    const bool hasSpecific = isObject && json.contains("specificChannel");
    const bool hasSum = isObject && json.contains("sumChannels");
    // Both keys present, neither present, or a non-object value all end up here.
    if (hasSpecific == hasSum) {
        throw nlohmann::json::type_error::create(302, "Invalid number of keys found, expected one.", &json);
    }
    if (hasSpecific) {
        mode = AudioInputOptions::SpecificChannel{json.at("specificChannel").at("_0").get<int64_t>()};
        return;
    }
    const auto &inner = json.at("sumChannels");
    AudioInputOptions::SumChannels sum;
    // A missing or null "_0", or a non-object value under sumChannels, reads as an absent list.
    if (inner.is_object() && inner.contains("_0") && !inner.at("_0").is_null()) {
        sum.channels = inner.at("_0").get<std::vector<int64_t>>();
    }
    mode = sum;
}

} // namespace murmelo
