/*
 * Implements the three-way speaker value held in a variant. Accessors and `description()` read the
 * active alternative, and `hashValue()` folds the alternative index with the ids. The JSON
 * functions map each alternative to an object with a single key, with the payload under "_0".
 * `from_json` rejects objects that carry none, or more than one, of the three keys.
 */
#include "diarization/Results/SpeakerInfo.h"

namespace voxtrel {

namespace {
// The mixing step of the well-known hash_combine. The shifts make the result depend on the order
// in which values are folded in.
void combine(size_t &seed, size_t value) { seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2); }
} // namespace

std::optional<int64_t> SpeakerInfo::speakerId() const {
    if (const auto *id = std::get_if<int64_t>(&value_)) return *id;
    return std::nullopt;
}

std::vector<int64_t> SpeakerInfo::speakerIds() const {
    if (const auto *ids = std::get_if<Multiple>(&value_)) return *ids;
    if (const auto *id = std::get_if<int64_t>(&value_)) return {*id};
    return {};
}

std::string SpeakerInfo::description() const {
    if (const auto *id = std::get_if<int64_t>(&value_)) return "Speaker " + std::to_string(*id);
    if (const auto *ids = std::get_if<Multiple>(&value_)) {
        std::string list;
        for (size_t i = 0; i < ids->size(); ++i) list += (i ? ", " : "") + std::to_string((*ids)[i]);
        return "Multiple Speakers: [" + list + "]";
    }
    return "No Speaker Matched";
}

size_t SpeakerInfo::hashValue() const {
    // Starting from the alternative index separates cases with equal ids. For example,
    // `speaker(5)` and `multiple({5})` start from different seeds, and the latter also folds in
    // its size.
    size_t seed = value_.index();
    if (const auto *ids = std::get_if<Multiple>(&value_)) {
        combine(seed, ids->size());
        for (int64_t id : *ids) combine(seed, std::hash<int64_t>{}(id));
    } else if (const auto *id = std::get_if<int64_t>(&value_)) {
        combine(seed, std::hash<int64_t>{}(*id));
    }
    return seed;
}

void to_json(nlohmann::json &json, const SpeakerInfo &info) {
    const auto &value = info.value();
    if (const auto *id = std::get_if<int64_t>(&value))
        json = {{"speakerId", {{"_0", *id}}}};
    else if (const auto *ids = std::get_if<SpeakerInfo::Multiple>(&value))
        json = {{"multiple", {{"_0", *ids}}}};
    else
        json = {{"noMatch", nlohmann::json::object()}};
}

void from_json(const nlohmann::json &json, SpeakerInfo &info) {
    int found = 0;
    if (json.is_object())
        for (const char *key : {"noMatch", "multiple", "speakerId"}) found += json.contains(key) ? 1 : 0;
    if (found != 1)
        throw nlohmann::json::type_error::create(302, "Invalid number of keys found, expected one.", &json);
    if (json.contains("speakerId")) {
        info = SpeakerInfo::speaker(json.at("speakerId").at("_0").get<int64_t>());
    } else if (json.contains("multiple")) {
        info = SpeakerInfo::multiple(json.at("multiple").at("_0").get<std::vector<int64_t>>());
    } else {
        // `{"noMatch": null}` is rejected. Only an object is accepted, matching what `to_json`
        // writes.
        if (!json.at("noMatch").is_object())
            throw nlohmann::json::type_error::create(302, "Expected an object under \"noMatch\".", &json);
        info = SpeakerInfo::noMatch();
    }
}

} // namespace voxtrel
