/*
 * Holds the device-support table and answers which models a device runs. Construction may merge
 * the built-in rows into the given ones, then collects every supported model once in first-seen
 * order. It builds a default row that supports all of them and fills each row's disabled list from
 * that collection, so these steps must run in this order. Lookups pick the row whose identifier is
 * the longest prefix of the device identifier. The built-in table is also kept as a static built
 * on first use, and JSON reading always goes through the merging constructor.
 */
#include "Murmelo/Models/ModelSupportConfig.h"

#include "VentrixCore/Core/Logging.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_set>

namespace murmelo {

namespace {

// Name of the built-in table; also the text that decides whether given rows are merged with it.
constexpr const char *fallbackName = "murmelo-coreml-fallback";

// The seen set is shared across calls, so lists appended one after another stay free of duplicates
// overall, in order of first appearance.
void appendUnique(std::vector<std::string> &list, std::unordered_set<std::string> &seen, const std::vector<std::string> &items) {
    for (const auto &item : items) {
        if (seen.insert(item).second) list.push_back(item);
    }
}

// Builds the built-in table, with l1 shared by two rows; each row's disabled list starts empty and
// is filled by computeDisabledModels.
std::vector<DeviceSupport> fallbackRows() {
    const std::vector<std::string> l1{"openai_whisper-tiny",
                                      "openai_whisper-tiny.en",
                                      "openai_whisper-base",
                                      "openai_whisper-base.en",
                                      "openai_whisper-small",
                                      "openai_whisper-small.en",
                                      "openai_whisper-large-v2_949MB",
                                      "openai_whisper-large-v2_turbo_955MB",
                                      "openai_whisper-large-v3_947MB",
                                      "openai_whisper-large-v3_turbo_954MB",
                                      "distil-whisper_distil-large-v3_594MB",
                                      "distil-whisper_distil-large-v3_turbo_600MB",
                                      "openai_whisper-large-v3-v20240930_626MB",
                                      "openai_whisper-large-v3-v20240930_turbo_632MB"};
    return {
        {"A12, A13, S9, S10",
         {"iPhone11", "iPhone12", "iPad12,1", "iPad12,2", "Watch7", "Watch8"},
         {"openai_whisper-tiny", {"openai_whisper-base", "openai_whisper-base.en", "openai_whisper-tiny", "openai_whisper-tiny.en"}, {}}},
        {"A16, A17 Pro, A18",
         {"iPhone15", "iPhone16", "iPhone17", "iPad15,7", "iPad15,8", "iPad16,1", "iPad16,2"},
         {"openai_whisper-base", l1, {}}},
        {"M1",
         {"MacBookPro17,1", "MacBookPro18,1", "MacBookPro18,2", "MacBookPro18,3", "MacBookPro18,4", "MacBookAir10,1", "Macmini9,1",
          "iMac21,1", "iMac21,2", "Mac13", "iPad13,4", "iPad13,5", "iPad13,6", "iPad13,7", "iPad13,8", "iPad13,9", "iPad13,10", "iPad13,11",
          "iPad13,16", "iPad13,17"},
         {"openai_whisper-large-v3-v20240930_626MB",
          {"openai_whisper-tiny", "openai_whisper-tiny.en", "openai_whisper-base", "openai_whisper-base.en", "openai_whisper-small",
           "openai_whisper-small.en", "openai_whisper-large-v2", "openai_whisper-large-v2_949MB", "openai_whisper-large-v3",
           "openai_whisper-large-v3_947MB", "distil-whisper_distil-large-v3", "distil-whisper_distil-large-v3_594MB",
           "openai_whisper-large-v3-v20240930_626MB"},
          {}}},
        {"M2, M3, M4",
         {"Mac14", "Mac15", "Mac16", "iPad14,3", "iPad14,4", "iPad14,5", "iPad14,6", "iPad14,8", "iPad14,9", "iPad14,10", "iPad14,11", "iPad15",
          "iPad16"},
         {"openai_whisper-large-v3-v20240930",
          {"openai_whisper-tiny",
           "openai_whisper-tiny.en",
           "openai_whisper-base",
           "openai_whisper-base.en",
           "openai_whisper-small",
           "openai_whisper-small.en",
           "openai_whisper-large-v2",
           "openai_whisper-large-v2_949MB",
           "openai_whisper-large-v2_turbo",
           "openai_whisper-large-v2_turbo_955MB",
           "openai_whisper-large-v3",
           "openai_whisper-large-v3_947MB",
           "openai_whisper-large-v3_turbo",
           "openai_whisper-large-v3_turbo_954MB",
           "distil-whisper_distil-large-v3",
           "distil-whisper_distil-large-v3_594MB",
           "distil-whisper_distil-large-v3_turbo",
           "distil-whisper_distil-large-v3_turbo_600MB",
           "openai_whisper-large-v3-v20240930",
           "openai_whisper-large-v3-v20240930_turbo",
           "openai_whisper-large-v3-v20240930_626MB",
           "openai_whisper-large-v3-v20240930_turbo_632MB"},
          {}}},
        {"A14",
         {"iPhone13", "iPad13,1", "iPad13,2", "iPad13,18", "iPad13,19"},
         {"openai_whisper-base",
          {"openai_whisper-tiny", "openai_whisper-tiny.en", "openai_whisper-base", "openai_whisper-base.en", "openai_whisper-small",
           "openai_whisper-small.en"},
          {}}},
        {"A15", {"iPhone14", "iPad14,1", "iPad14,2"}, {"openai_whisper-base", l1, {}}},
    };
}

// Formats names for log lines: a list of a and b becomes ["a", "b"], and an empty list becomes [].
std::string quotedList(const std::vector<std::string> &items) {
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += "\"" + items[i] + "\"";
    }
    return text + "]";
}

} // namespace

ModelSupportConfig::ModelSupportConfig(std::string name, std::string version, std::vector<DeviceSupport> rows, bool includeFallback)
    : repoName(std::move(name)), repoVersion(std::move(version)), deviceSupports(std::move(rows)) {
    // Merging happens only when asked and when repoName occurs as a substring of the built-in
    // name; fallback() passes false, so the built-in table never merges with itself.
    if (includeFallback && std::string(fallbackName).find(repoName) != std::string::npos) {
        deviceSupports = mergeDeviceSupports(deviceSupports, fallbackRows());
    }
    std::unordered_set<std::string> seen;
    // Collected after merging so that models listed only by built-in rows are known too.
    for (const auto &row : deviceSupports) appendUnique(knownModels, seen, row.models.supported);
    // The default row has no chips or identifiers and supports every known model, so its disabled
    // list stays empty.
    defaultSupport = DeviceSupport{std::nullopt, {}, ModelSupport{"openai_whisper-base", knownModels, {}}};
    // Must follow the knownModels collection, since disabled lists are computed against it.
    computeDisabledModels();
}

std::vector<DeviceSupport> ModelSupportConfig::mergeDeviceSupports(const std::vector<DeviceSupport> &given,
                                                                   const std::vector<DeviceSupport> &fallback) {
    // Identifiers from all given rows, used after the loop to drop built-in rows that any given
    // row already covers.
    std::unordered_set<std::string> givenIdentifiers;
    for (const auto &row : given) givenIdentifiers.insert(row.identifiers.begin(), row.identifiers.end());
    std::vector<DeviceSupport> merged;
    for (const auto &row : given) {
        // The first built-in row sharing at least one identifier with this given row is its match.
        const auto match = std::find_if(fallback.begin(), fallback.end(), [&](const DeviceSupport &candidate) {
            return std::any_of(candidate.identifiers.begin(), candidate.identifiers.end(), [&](const std::string &identifier) {
                return std::find(row.identifiers.begin(), row.identifiers.end(), identifier) != row.identifiers.end();
            });
        });
        // Rows without a match are kept as they are.
        if (match == fallback.end()) {
            merged.push_back(row);
            continue;
        }
        // Example: given supported [a, b] and matched built-in supported [b, c] merge to [a, b,
        // c]; the given row keeps its chips, identifiers and default.
        std::vector<std::string> supported;
        std::unordered_set<std::string> seen;
        appendUnique(supported, seen, row.models.supported);
        appendUnique(supported, seen, match->models.supported);
        merged.push_back(DeviceSupport{row.chips, row.identifiers, ModelSupport{row.models.defaultModel, supported, {}}});
    }
    // Built-in rows come after the given ones, and only those sharing no identifier with any given
    // row.
    for (const auto &row : fallback) {
        const bool covered = std::any_of(row.identifiers.begin(), row.identifiers.end(),
                                         [&](const std::string &identifier) { return givenIdentifiers.count(identifier) > 0; });
        if (!covered) merged.push_back(row);
    }
    return merged;
}

// Each row's disabled list is knownModels minus its supported list, in knownModels order: with
// known [a, b, c] and supported [b], it becomes [a, c].
void ModelSupportConfig::computeDisabledModels() {
    for (auto &row : deviceSupports) {
        const std::unordered_set<std::string> supported(row.models.supported.begin(), row.models.supported.end());
        row.models.disabled.clear();
        std::unordered_set<std::string> seen;
        for (const auto &model : knownModels) {
            if (!supported.count(model) && seen.insert(model).second) row.models.disabled.push_back(model);
        }
    }
}

// Among all identifiers that begin the device identifier, the longest wins: with identifiers Ab12
// and Ab12,3 in different rows, device Ab12,3 matches Ab12,3 (length 6 over 4). When lengths are
// equal, the row found first is kept.
ModelSupport ModelSupportConfig::modelSupport(const std::string &deviceIdentifier) const {
    const DeviceSupport *best = nullptr;
    size_t bestLength = 0;
    for (const auto &row : deviceSupports) {
        for (const auto &identifier : row.identifiers) {
            if (deviceIdentifier.rfind(identifier, 0) == 0 && (best == nullptr || identifier.size() > bestLength)) {
                best = &row;
                bestLength = identifier.size();
            }
        }
    }
    // With no match at all, the default row is used, which supports every known model.
    if (best) {
        ventrix::Logging::debug("Matched " + deviceIdentifier + " to devices: " + quotedList(best->identifiers));
        return best->models;
    }
    ventrix::Logging::info("No device support found for " + deviceIdentifier + ", using default");
    return defaultSupport.models;
}

const ModelSupportConfig &ModelSupportConfig::fallback() {
    // Built once on first use, with merging off.
    static const ModelSupportConfig table(fallbackName, "0.4", fallbackRows(), false);
    return table;
}

const std::vector<std::string> &ModelSupportConfig::fallbackKnownModels() {
    // Copied once from the built-in table and then shared by reference.
    static const std::vector<std::string> models = fallback().knownModels;
    return models;
}

void to_json(nlohmann::json &json, const ModelSupportConfig &config) {
    // Writes the rows after any merging; disabled lists are not written.
    json = nlohmann::json{{"name", config.repoName}, {"version", config.repoVersion}, {"device_support", config.deviceSupports}};
}

void from_json(const nlohmann::json &json, ModelSupportConfig &config) {
    // Reading always merges with the built-in rows when the name allows it, so a parsed table may
    // hold more rows than the JSON did.
    config = ModelSupportConfig(json.at("name").get<std::string>(), json.at("version").get<std::string>(),
                                json.at("device_support").get<std::vector<DeviceSupport>>(), true);
}

} // namespace murmelo
