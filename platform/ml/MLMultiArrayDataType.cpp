/*
 * Describes the element types: the byte width and the floating or integer class are read from the
 * bits of each enum value, and each type has a name for model descriptions.
 */
#include "platform/ml/MLMultiArrayDataType.h"

namespace platform::ml {

// The low byte holds the width in bits: int8 is 0x20008, giving 8 / 8 = 1 byte, and float64 is
// 0x10040, giving 64 / 8 = 8 bytes.
std::size_t elementSize(MLMultiArrayDataType type) {
    return static_cast<std::size_t>(static_cast<int32_t>(type) & 0xFF) / 8;
}

// The floating types carry 1 in this digit; int32 and int8 carry 2.
bool isFloatingPoint(MLMultiArrayDataType type) {
    return (static_cast<int32_t>(type) & 0xF0000) == 0x10000;
}

std::string_view dataTypeName(MLMultiArrayDataType type) {
    switch (type) {
    case MLMultiArrayDataType::float16: return "float16";
    case MLMultiArrayDataType::float32: return "float32";
    case MLMultiArrayDataType::float64: return "double";
    case MLMultiArrayDataType::int32: return "int32";
    case MLMultiArrayDataType::int8: return "int8";
    }
    return "unknown";
}

// Matching is exact and case-sensitive.
std::optional<MLMultiArrayDataType> dataTypeFromName(std::string_view name) {
    if (name == "float16") return MLMultiArrayDataType::float16;
    if (name == "float32") return MLMultiArrayDataType::float32;
    if (name == "double" || name == "float64") return MLMultiArrayDataType::float64;
    if (name == "int32") return MLMultiArrayDataType::int32;
    if (name == "int8") return MLMultiArrayDataType::int8;
    return std::nullopt;
}

} // namespace platform::ml
