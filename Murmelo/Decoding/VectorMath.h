#pragma once

#include <cstdint>

namespace murmelo::vectormath {

// Vector kernels of the decoding hot path (logits filters and token sampling). Each kernel has wide
// versions for processors with AVX2/F16C (and AVX-512) and a plain version that reproduces their
// summation order exactly, so that results never depend on the machine.

/// Widens `count` halves, `stride` elements apart, into `out`.
void widenHalves(const uint16_t *halves, int64_t count, int64_t stride, float *out);

/// The largest of `count` halves (`stride` elements apart) and the first position holding it;
/// NaN values are ignored. -infinity and position -1 when there is none.
float maximumOfHalves(const uint16_t *halves, int64_t count, int64_t stride, int64_t &position);

/// The largest of `count` halves (`stride` elements apart), NaN ignored; -infinity when there is none.
float maximumOfHalves(const uint16_t *halves, int64_t count, int64_t stride);

/// Sum of e^(half - shift) over `count` halves `stride` elements apart (as sumExponentials of the
/// widened values).
double sumExponentialsOfHalves(const uint16_t *halves, int64_t count, int64_t stride, float shift);

/// Writes `value` into `count` packed halves.
void fillHalves(uint16_t *halves, int64_t count, uint16_t value);

/// The largest value; NaN values are ignored; -infinity when there is none.
float maximum(const float *values, int64_t count);

/// The first position holding `maximum(values)`; -1 when count is 0 or every value is NaN.
int64_t argmax(const float *values, int64_t count);

/// e^x, accurate to a few float units in the last place; 0 for x below about -87.3 and for -infinity.
float exponential(float x);

/// Sum of e^(values[i] - shift), accumulated in double precision.
double sumExponentials(const float *values, int64_t count, float shift);

/// out[i] = e^(values[i] - shift); returns their sum (as sumExponentials does).
double exponentials(const float *values, int64_t count, float shift, float *out);

} // namespace murmelo::vectormath
