#pragma once

#include "platform/ml/MLComputeUnits.h"

#include <filesystem>
#include <optional>
#include <string>

namespace ventrix {

/// One model inside a model repository: the folder name/version/variant, and the processors it
/// should run on once loaded.
struct ModelInfo {
    std::optional<std::string> version;
    std::optional<std::string> variant;
    std::string name;
    platform::ml::MLComputeUnits computeUnits = platform::ml::MLComputeUnits::all;

    ModelInfo(std::string name, std::optional<std::string> version = std::nullopt,
              std::optional<std::string> variant = std::nullopt,
              platform::ml::MLComputeUnits computeUnits = platform::ml::MLComputeUnits::all)
        : version(std::move(version)), variant(std::move(variant)), name(std::move(name)), computeUnits(computeUnits) {}

    /// The glob that selects every file of the model's folder: the parts present joined by "/",
    /// then "/*" ("name/version/variant/*", or "name/*" for a model without version and variant),
    /// so that it selects exactly the folder `relativePath` names.
    std::string searchPattern() const;
    /// base/name[/version][/variant]. Throws Hub::HubClientError::unsafeName for a part that is
    /// not one plain folder name.
    std::filesystem::path relativePath(const std::filesystem::path &base) const;
    /// The present parts joined by "/".
    std::string description() const;
    std::string debugDescription() const;
    /// The folder that holds the model's name folder, found by walking up from `url`.
    std::optional<std::filesystem::path> modelBaseFolder(const std::filesystem::path &url) const;

    bool operator==(const ModelInfo &) const = default;
};

} // namespace ventrix
