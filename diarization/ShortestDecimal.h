#pragma once

#include <string>

namespace voxtrel {

/// The shortest decimal text that reads back to the same value, always with a fraction or an
/// exponent ("12.5", "0.0", "3.0", "1e-05"), as the engine's log lines and reports write numbers.
std::string shortestDecimal(double value);
std::string shortestDecimal(float value);

} // namespace voxtrel
