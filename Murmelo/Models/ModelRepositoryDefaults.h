#pragma once

#include <string_view>

namespace murmelo {

/// The name of the device-support table in the model repository.
inline constexpr std::string_view defaultModelSupportConfigFileName = "config.json";
/// The public model hub.
inline constexpr std::string_view modelEndpointDefault = "https://huggingface.co";

} // namespace murmelo
