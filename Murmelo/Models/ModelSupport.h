#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace murmelo {

/// Which models a family of devices runs: the recommended one, the supported ones, and the known
/// models that do not run there (computed, never stored).
struct ModelSupport {
    std::string defaultModel;
    std::vector<std::string> supported;
    std::vector<std::string> disabled;

    bool operator==(const ModelSupport &) const = default;
};

/// One row of the device-support table.
struct DeviceSupport {
    std::optional<std::string> chips;
    std::vector<std::string> identifiers;
    ModelSupport models;

    bool operator==(const DeviceSupport &) const = default;
};

/// {"default": …, "supported": […]} ("disabled" is never written; it reads as empty).
void to_json(nlohmann::json &json, const ModelSupport &support);
void from_json(const nlohmann::json &json, ModelSupport &support);
/// {"chips": … (only when present), "identifiers": […], "models": {…}}.
void to_json(nlohmann::json &json, const DeviceSupport &support);
void from_json(const nlohmann::json &json, DeviceSupport &support);

} // namespace murmelo
