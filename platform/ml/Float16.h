#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::ml {

/// An IEEE 754 binary16 value kept as its bit pattern. Half precision is a storage format here:
/// arithmetic happens in float32 after conversion. A distinct type (rather than a bare uint16_t)
/// lets overloads tell a half-precision value from a 16-bit integer.
struct Float16 {
    uint16_t bits = 0;

    constexpr Float16() = default;
    constexpr explicit Float16(uint16_t rawBits) : bits(rawBits) {}

    /// Rounds to the nearest representable value, ties to even; overflow gives infinity, NaN stays NaN.
    static Float16 fromFloat(float value);
    float toFloat() const;

    static constexpr Float16 positiveInfinity() { return Float16(0x7C00); }
    static constexpr Float16 negativeInfinity() { return Float16(0xFC00); }

    friend constexpr bool operator==(Float16 a, Float16 b) { return a.bits == b.bits; }
};

static_assert(sizeof(Float16) == 2, "Float16 must be plain 16-bit storage");

// The scalar conversions are inline because the hot loops (mel frames, logits) call them per element.
// They use exact integer and float32 steps only, so results never depend on compiler flags.

inline Float16 Float16::fromFloat(float value) {
    uint32_t f;
    std::memcpy(&f, &value, sizeof f);
    const uint32_t sign = f & 0x80000000u;
    f ^= sign;
    uint16_t out;
    if (f >= 0x47800000u) {                       // 65536 or more, infinity or NaN
        out = f > 0x7F800000u ? 0x7E00 : 0x7C00;  // NaN becomes a quiet NaN, the rest infinity
    } else if (f < 0x38800000u) {                 // below the smallest normal half: subnormal or zero
        // Adding 0.5 lines the half's subnormal units up with the float's last mantissa bits,
        // so the hardware addition performs the round-to-nearest-even for us.
        float magnitude;
        std::memcpy(&magnitude, &f, sizeof magnitude);
        magnitude += 0.5f;
        uint32_t rounded;
        std::memcpy(&rounded, &magnitude, sizeof rounded);
        out = static_cast<uint16_t>(rounded - 0x3F000000u);
    } else {
        const uint32_t mantissaOdd = (f >> 13) & 1u;
        f += 0xC8000FFFu;  // rebias the exponent (15 - 127) and add just under half a unit
        f += mantissaOdd;  // ties go to even
        out = static_cast<uint16_t>(f >> 13);
    }
    return Float16(static_cast<uint16_t>(out | (sign >> 16)));
}

inline float Float16::toFloat() const {
    constexpr uint32_t shiftedExponent = 0x7C00u << 13;
    uint32_t o = (static_cast<uint32_t>(bits) & 0x7FFFu) << 13;
    const uint32_t exponent = o & shiftedExponent;
    o += (127u - 15u) << 23;
    float result;
    if (exponent == shiftedExponent) {  // infinity or NaN
        o += (128u - 16u) << 23;
        std::memcpy(&result, &o, sizeof result);
    } else if (exponent == 0) {  // zero or subnormal: renormalise through one float subtraction
        o += 1u << 23;
        std::memcpy(&result, &o, sizeof result);
        result -= 6.103515625e-05f;  // 2^-14
    } else {
        std::memcpy(&result, &o, sizeof result);
    }
    uint32_t withSign;
    std::memcpy(&withSign, &result, sizeof withSign);
    withSign |= (static_cast<uint32_t>(bits) & 0x8000u) << 16;
    std::memcpy(&result, &withSign, sizeof result);
    return result;
}

/// Converts `count` consecutive values. Uses the processor's conversion instructions when it has them;
/// the results are the same as the scalar conversions above for every value except NaN payloads.
void convertFloat16ToFloat(const Float16 *source, float *destination, std::size_t count);
void convertFloatToFloat16(const float *source, Float16 *destination, std::size_t count);

} // namespace platform::ml
