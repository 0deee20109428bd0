#pragma once

#include "Murmelo/Models/ModelSupport.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace murmelo {

/// The device-support table of the model repository: for each family of devices the recommended
/// model and the models that run there. A downloaded table that belongs to the built-in one (its
/// name is part of the built-in name) is merged with it, so that rows the download lacks still
/// come from the built-in table.
struct ModelSupportConfig {
    std::string repoName;
    std::string repoVersion;
    std::vector<DeviceSupport> deviceSupports;
    /// Every model some row supports, in first-seen order.
    std::vector<std::string> knownModels;
    /// The row for devices no row matches: default "openai_whisper-base", every known model.
    DeviceSupport defaultSupport;

    ModelSupportConfig() = default;
    ModelSupportConfig(std::string repoName, std::string repoVersion, std::vector<DeviceSupport> deviceSupports, bool includeFallback = true);

    /// Fills every row's disabled list with the known models it does not support.
    void computeDisabledModels();
    /// The support of the row whose identifier is the longest prefix of `deviceIdentifier` (the
    /// first such row on ties), else `defaultSupport.models`.
    ModelSupport modelSupport(const std::string &deviceIdentifier) const;
    static std::vector<DeviceSupport> mergeDeviceSupports(const std::vector<DeviceSupport> &given, const std::vector<DeviceSupport> &fallback);

    /// The built-in table ("murmelo-coreml-fallback", version "0.4").
    static const ModelSupportConfig &fallback();
    /// The known models of the built-in table.
    static const std::vector<std::string> &fallbackKnownModels();
};

/// {"name", "version", "device_support": [...]}; reading merges with the built-in table as the
/// initializer does.
void to_json(nlohmann::json &json, const ModelSupportConfig &config);
void from_json(const nlohmann::json &json, ModelSupportConfig &config);

} // namespace murmelo
