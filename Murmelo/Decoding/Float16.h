#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace murmelo::float16 {

// Half-precision values are kept as their 16-bit patterns; arithmetic widens to float or double
// and rounds back where the decoding rules round (nearest, ties to even).

inline constexpr uint16_t negativeInfinity = 0xFC00;
inline constexpr uint16_t positiveInfinity = 0x7C00;

/// The exact float value of a half.
inline float toFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    const uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise into a float.
        int shift = 0;
        while ((mantissa & 0x400) == 0) {
            mantissa <<= 1;
            ++shift;
        }
        mantissa &= 0x3FF;
        bits = sign | (uint32_t(113 - shift) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

/// The nearest half (ties to even) of a double; overflow gives infinity, NaN stays NaN.
inline uint16_t fromDouble(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const uint16_t sign = uint16_t((bits >> 48) & 0x8000);
    const double magnitude = std::fabs(value);
    if (std::isnan(value)) return uint16_t(sign | 0x7E00);
    if (magnitude >= 65520.0) return uint16_t(sign | 0x7C00); // rounds past the largest half
    if (magnitude < 0x1p-14) {
        // Subnormal range: a multiple of 2^-24, rounded to nearest even.
        const double scaled = magnitude * 0x1p24;
        const double rounded = std::nearbyint(scaled); // default rounding: ties to even
        return uint16_t(sign | uint16_t(rounded));
    }
    int exponent = 0;
    std::frexp(magnitude, &exponent); // magnitude = m * 2^exponent, m in [0.5, 1)
    const int halfExponent = exponent - 1; // magnitude in [2^halfExponent, 2^(halfExponent+1))
    const double step = std::ldexp(1.0, halfExponent - 10);
    double units = std::nearbyint(magnitude / step); // 1024 ... 2048
    int biased = halfExponent + 15;
    if (units >= 2048) {
        units /= 2;
        ++biased;
    }
    if (biased >= 31) return uint16_t(sign | 0x7C00);
    return uint16_t(sign | uint16_t(biased << 10) | uint16_t(uint32_t(units) - 1024));
}

inline uint16_t fromFloat(float value) { return fromDouble(double(value)); }

/// Half product and half sum, each rounded once (the double intermediate is exact for halves).
inline uint16_t multiply(uint16_t a, uint16_t b) { return fromDouble(double(toFloat(a)) * double(toFloat(b))); }
inline uint16_t add(uint16_t a, uint16_t b) { return fromDouble(double(toFloat(a)) + double(toFloat(b))); }

/// A float rounded to half precision and widened again.
inline float round(float value) { return toFloat(fromFloat(value)); }

} // namespace murmelo::float16
