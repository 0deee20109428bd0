/*
 * Reads and writes the JSON description of a model's features. fromJson parses the text, checks
 * every entry of "inputs", "outputs" and the optional "states" through readFeatures, then rejects
 * any name repeated among inputs and states or among outputs and states, and flattens metadata to
 * strings. toJson writes the same layout back, so its text parses again. The lookups scan the
 * lists in order, and the by-name maps are copies.
 */
#include "platform/ml/MLModelDescription.h"

#include "platform/ml/MLError.h"

#include <nlohmann/json.hpp>

#include <set>

namespace platform::ml {

namespace {

// Always throws, so callers can use it as the last step of a failed check without returning a
// value.
[[noreturn]] void invalid(const std::string &what) {
    throw MLError(MLError::Code::invalidDescription, "The model description is invalid: " + what + ".");
}

// An absent list throws only when required; otherwise an empty list comes back. Each entry must be
// an object with a non-empty string name, a data type that dataTypeFromName knows (so "float64"
// passes as well as "double"), and a shape list. An empty shape list is accepted.
std::vector<MLFeatureDescription> readFeatures(const nlohmann::json &root, const char *key, bool required) {
    std::vector<MLFeatureDescription> features;
    const auto found = root.find(key);
    if (found == root.end()) {
        if (required) invalid(std::string("it has no \"") + key + "\" list");
        return features;
    }
    if (!found->is_array()) invalid(std::string("\"") + key + "\" is not a list");
    for (const auto &entry : *found) {
        if (!entry.is_object()) invalid(std::string("an entry of \"") + key + "\" is not an object");
        MLFeatureDescription feature;
        const auto name = entry.find("name");
        if (name == entry.end() || !name->is_string() || name->get<std::string>().empty())
            invalid(std::string("an entry of \"") + key + "\" has no name");
        feature.name = name->get<std::string>();
        const auto type = entry.find("dataType");
        if (type == entry.end() || !type->is_string()) invalid("feature \"" + feature.name + "\" has no data type");
        const auto dataType = dataTypeFromName(type->get<std::string>());
        if (!dataType) invalid("feature \"" + feature.name + "\" has the unknown data type \"" + type->get<std::string>() + "\"");
        feature.dataType = *dataType;
        const auto shape = entry.find("shape");
        if (shape == entry.end() || !shape->is_array()) invalid("feature \"" + feature.name + "\" has no shape");
        for (const auto &dimension : *shape) {
            // A JSON number written with a fraction, such as 3.0, is not an integer here and is
            // rejected along with negative values.
            if (!dimension.is_number_integer() || dimension.get<int64_t>() < 0)
                invalid("feature \"" + feature.name + "\" has a shape entry that is not a non-negative integer");
            feature.shape.push_back(dimension.get<int64_t>());
        }
        features.push_back(std::move(feature));
    }
    return features;
}

// Names come from dataTypeName, so a float64 feature is written as "double", which fromJson reads
// back to the same type.
nlohmann::json writeFeatures(const std::vector<MLFeatureDescription> &features) {
    auto list = nlohmann::json::array();
    for (const auto &feature : features)
        list.push_back({{"name", feature.name}, {"dataType", std::string(dataTypeName(feature.dataType))}, {"shape", feature.shape}});
    return list;
}

// Returns the first match. Descriptions built by fromJson never hold a name twice within a list.
const MLFeatureDescription *find(const std::vector<MLFeatureDescription> &features, std::string_view name) {
    for (const auto &feature : features)
        if (feature.name == name) return &feature;
    return nullptr;
}

// Builds a copy each call. On a repeated name, emplace keeps the first feature.
std::map<std::string, MLFeatureDescription> byName(const std::vector<MLFeatureDescription> &features) {
    std::map<std::string, MLFeatureDescription> map;
    for (const auto &feature : features) map.emplace(feature.name, feature);
    return map;
}

} // namespace

MLModelDescription MLModelDescription::fromJson(std::string_view text) {
    nlohmann::json root;
    try {
        // Only JSON parse errors become MLError (invalidDescription); the text is never partly
        // read.
        root = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception &) {
        invalid("it is not JSON");
    }
    if (!root.is_object()) invalid("it is not a JSON object");
    MLModelDescription description;
    description.inputs = readFeatures(root, "inputs", true);
    description.outputs = readFeatures(root, "outputs", true);
    description.states = readFeatures(root, "states", false);

    // Inputs and states arrive in the same dictionary, and outputs and new state values leave in one:
    // a name used twice on either side would be ambiguous.
    std::set<std::string> incoming;
    // States share both dictionaries, so a state named "cache" clashes with an input "cache" here
    // and with an output "cache" in the next loop.
    for (const auto *list : {&description.inputs, &description.states})
        for (const auto &feature : *list)
            if (!incoming.insert(feature.name).second) invalid("the name \"" + feature.name + "\" is used twice among inputs and states");
    std::set<std::string> outgoing;
    for (const auto *list : {&description.outputs, &description.states})
        for (const auto &feature : *list)
            if (!outgoing.insert(feature.name).second) invalid("the name \"" + feature.name + "\" is used twice among outputs and states");

    // A null "metadata" counts as absent. A non-string value keeps its JSON text, so 3 becomes "3"
    // and {"a":1} becomes "{\"a\":1}". After toJson, these values are written back as strings.
    if (const auto metadata = root.find("metadata"); metadata != root.end() && !metadata->is_null()) {
        if (!metadata->is_object()) invalid("\"metadata\" is not an object");
        for (const auto &[key, value] : metadata->items())
            description.metadata[key] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    return description;
}

std::string MLModelDescription::toJson() const {
    // "states" and "metadata" are always written, even when empty, and fromJson accepts both.
    nlohmann::json root = {{"inputs", writeFeatures(inputs)}, {"outputs", writeFeatures(outputs)}, {"states", writeFeatures(states)}};
    root["metadata"] = nlohmann::json::object();
    for (const auto &[key, value] : metadata) root["metadata"][key] = value;
    return root.dump();
}

// Each lookup walks its list linearly and returns a pointer into this description, valid while the
// description lives unchanged.
const MLFeatureDescription *MLModelDescription::input(std::string_view name) const { return find(inputs, name); }
const MLFeatureDescription *MLModelDescription::output(std::string_view name) const { return find(outputs, name); }
const MLFeatureDescription *MLModelDescription::state(std::string_view name) const { return find(states, name); }
std::map<std::string, MLFeatureDescription> MLModelDescription::inputDescriptionsByName() const { return byName(inputs); }
std::map<std::string, MLFeatureDescription> MLModelDescription::outputDescriptionsByName() const { return byName(outputs); }
std::map<std::string, MLFeatureDescription> MLModelDescription::stateDescriptionsByName() const { return byName(states); }

} // namespace platform::ml
