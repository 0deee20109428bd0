#pragma once

namespace ventrix {

/// `value` rounded to `places` decimal places (negative places round to tens, hundreds, ...),
/// halves away from zero, computed in single precision: 0.125 to 2 places gives 0.13f.
float roundedToPlaces(float value, int places);

} // namespace ventrix
