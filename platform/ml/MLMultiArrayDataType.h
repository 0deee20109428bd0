#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ml {

/// Element types of a multi-array. The values are the platform's numeric codes, which the model
/// descriptions of the engines quote; they also encode the element width in their low byte.
enum class MLMultiArrayDataType : int32_t {
    float16 = 0x10010,
    float32 = 0x10020,
    float64 = 0x10040,  // written "double" in model descriptions
    int32 = 0x20020,
    int8 = 0x20008,
};

/// Bytes per element.
std::size_t elementSize(MLMultiArrayDataType type);
/// True for float16, float32 and float64.
bool isFloatingPoint(MLMultiArrayDataType type);
/// The name used in model descriptions: "float16", "float32", "double", "int32", "int8".
std::string_view dataTypeName(MLMultiArrayDataType type);
/// Reads a name written by dataTypeName ("float64" is accepted for "double"); absent for anything else.
std::optional<MLMultiArrayDataType> dataTypeFromName(std::string_view name);

} // namespace platform::ml
