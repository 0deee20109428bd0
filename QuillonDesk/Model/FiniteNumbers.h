#pragma once

#include <cmath>
#include <optional>

namespace quillon {

/// Times and durations enter documents through these, so that a stored document never holds a
/// number the store format cannot write.
inline double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

inline std::optional<float> finiteOrAbsent(std::optional<float> value) {
    if (value && !std::isfinite(*value))
        return std::nullopt;
    return value;
}

} // namespace quillon
