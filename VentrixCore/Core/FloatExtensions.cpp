/*
 * Rounds a float to decimal places by scaling by a power of ten, rounding, then dividing back.
 */
#include "VentrixCore/Core/FloatExtensions.h"

#include <cmath>

namespace ventrix {

float roundedToPlaces(float value, int places) {
    float multiplier = std::pow(10.0f, static_cast<float>(places));
    return std::round(value * multiplier) / multiplier;
}

} // namespace ventrix
