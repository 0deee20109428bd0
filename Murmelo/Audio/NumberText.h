#pragma once

#include <fmt/format.h>

#include <cmath>
#include <string>

namespace murmelo {

/// A double as log lines show it: the shortest text that reads back the same value, with ".0"
/// kept on whole numbers ("16000.0", "2.5").
inline std::string doubleText(double value) {
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e16) return fmt::format("{:.1f}", value);
    return fmt::format("{}", value);
}

} // namespace murmelo
