/*
 * Prints floats and doubles as the shortest text that reads back exactly, via std::to_chars,
 * spelling out NaN and the infinities.
 */
#include "diarization/ShortestDecimal.h"

#include <charconv>
#include <cmath>

namespace voxtrel {

namespace {

template <typename T> std::string format(T value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    // Integral output gets ".0", so 3 becomes "3.0", while "1e-05" already has an exponent.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

} // namespace

std::string shortestDecimal(double value) { return format(value); }
std::string shortestDecimal(float value) { return format(value); }

} // namespace voxtrel
