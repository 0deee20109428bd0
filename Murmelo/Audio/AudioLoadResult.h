#pragma once

#include <exception>
#include <variant>
#include <vector>

namespace murmelo {

/// The outcome of loading one of several files: its 16 kHz mono samples, or the error that
/// stopped it.
using AudioLoadResult = std::variant<std::vector<float>, std::exception_ptr>;

} // namespace murmelo
