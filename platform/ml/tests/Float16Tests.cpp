/*
 * Tests the half-precision type. Every 16-bit pattern must widen and narrow back to itself. Fixed
 * values check rounding at ties, overflow and subnormals. Random floats are compared with the
 * compiler's _Float16 when it exists, and the bulk converters are checked element by element
 * against the scalar ones.
 */
#include "platform/ml/Float16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using platform::ml::Float16;

TEST(Float16, EveryHalfWidensExactlyAndNarrowsBack) {
    // The counter is 32-bit so the loop can pass 0xFFFF and stop; a 16-bit counter would wrap and
    // never end.
    for (uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        const Float16 half(static_cast<uint16_t>(bits));
        const float wide = half.toFloat();
        const bool isNaN = (bits & 0x7C00) == 0x7C00 && (bits & 0x03FF) != 0;
        // NaN payloads need not survive the round trip, so only NaN-ness is checked for them.
        if (isNaN) {
            EXPECT_TRUE(std::isnan(wide)) << bits;
            EXPECT_TRUE(std::isnan(Float16::fromFloat(wide).toFloat())) << bits;
            continue;
        }
        // Every other pattern, including both zeros, the infinities and subnormals, must come back
        // bit for bit.
        ASSERT_EQ(Float16::fromFloat(wide).bits, bits) << "round trip of " << bits;
    }
}

TEST(Float16, KnownValuesAndRounding) {
    struct Case { float value; uint16_t bits; };
    const Case cases[] = {
        {0.0f, 0x0000}, {-0.0f, 0x8000}, {1.0f, 0x3C00}, {-2.0f, 0xC000}, {65504.0f, 0x7BFF},
        {65519.99f, 0x7BFF}, {65520.0f, 0x7C00},               // halfway above the largest half rounds to infinity
        {std::numeric_limits<float>::infinity(), 0x7C00}, {-std::numeric_limits<float>::infinity(), 0xFC00},
        {5.9604645e-08f, 0x0001},                              // smallest subnormal half
        {2.9802322e-08f, 0x0000},                              // half of it: tie to even gives zero
        {1.0f + 1.0f / 2048.0f, 0x3C00},                       // tie between 1 and 1+2^-10 goes to even
        {1.0f + 3.0f / 2048.0f, 0x3C02},                       // tie between odd and even goes up to even
        {-10000.0f, 0xF0E2},
    };
    // Comparing exact bits makes a wrong sign of zero or a wrong tie direction fail.
    for (const auto &c : cases) EXPECT_EQ(Float16::fromFloat(c.value).bits, c.bits) << c.value;
    EXPECT_EQ(Float16::negativeInfinity().toFloat(), -std::numeric_limits<float>::infinity());
}

#if defined(__FLT16_MANT_DIG__)
TEST(Float16, NarrowingMatchesTheCompilersHalfType) {
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> anyBits;
    for (int i = 0; i < 200000; ++i) {
        uint32_t bits = anyBits(random);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // NaN inputs are skipped, since their bits may differ from the reference's.
        if (std::isnan(value)) continue;
        // Aim most samples at the half range, where the rounding work is.
        if (i % 2) value = std::ldexp(std::fmod(value, 1.0f), static_cast<int>(bits % 40) - 25);
        const _Float16 reference = static_cast<_Float16>(value);
        uint16_t referenceBits;
        std::memcpy(&referenceBits, &reference, sizeof referenceBits);
        // ASSERT stops at the first mismatch instead of reporting every failing sample of the
        // 200000.
        ASSERT_EQ(Float16::fromFloat(value).bits, referenceBits) << value;
    }
}
#endif

TEST(Float16, BulkConversionsAgreeWithScalarOnes) {
    std::vector<float> values;
    // Values run from about -68110 to 68013, so some exceed the half range and round to infinity,
    // and 1e-7 falls among the subnormals.
    for (int i = -700; i < 700; ++i) values.push_back(static_cast<float>(i) * 97.3f + 0.123f);
    values.push_back(1e-7f);
    values.push_back(-70000.0f);
    std::vector<Float16> halves(values.size());
    platform::ml::convertFloatToFloat16(values.data(), halves.data(), values.size());
    std::vector<float> widened(values.size());
    platform::ml::convertFloat16ToFloat(halves.data(), widened.data(), halves.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(halves[i].bits, Float16::fromFloat(values[i]).bits) << values[i];
        // Exact float equality is intended: widening a half is exact, so both paths must give the
        // same float.
        ASSERT_EQ(widened[i], halves[i].toFloat()) << i;
    }
}

} // namespace
