#pragma once

#include "platform/ml/MLFeatureDescription.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ml {

/// What a compiled model takes and gives, read from the `description.json` its archive carries:
///
///     {"inputs":  [{"name": "audio", "dataType": "float16", "shape": [1, 80, 1, 3000]}],
///      "outputs": [...], "states": [...], "metadata": {"author": "...", ...}}
///
/// Data types are "float16", "float32", "double", "int32" and "int8"; shapes are lists of
/// non-negative integers. "states" and "metadata" may be left out. Metadata values that are not
/// strings are kept as their JSON text.
struct MLModelDescription {
    std::vector<MLFeatureDescription> inputs;
    std::vector<MLFeatureDescription> outputs;
    std::vector<MLFeatureDescription> states;
    std::map<std::string, std::string> metadata;

    /// Throws MLError (invalidDescription) naming what is wrong.
    static MLModelDescription fromJson(std::string_view text);
    std::string toJson() const;

    /// The feature of that name, or nullptr.
    const MLFeatureDescription *input(std::string_view name) const;
    const MLFeatureDescription *output(std::string_view name) const;
    const MLFeatureDescription *state(std::string_view name) const;

    std::map<std::string, MLFeatureDescription> inputDescriptionsByName() const;
    std::map<std::string, MLFeatureDescription> outputDescriptionsByName() const;
    std::map<std::string, MLFeatureDescription> stateDescriptionsByName() const;

    friend bool operator==(const MLModelDescription &, const MLModelDescription &) = default;
};

} // namespace platform::ml
