/*
 * Tests the half-precision helpers and the vector kernels against exact expectations. Conversions
 * must round to nearest even, and half arithmetic must give a fixed temperature ladder. Each
 * kernel's maximum, argmax and exponential sum is compared bit for bit with a scalar loop that
 * adds in the same lane order.
 */
#include "Murmelo/Decoding/Float16.h"
#include "Murmelo/Decoding/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace murmelo;

TEST(Float16, ConversionRoundsToNearestEven) {
    struct Case {
        double value;
        uint16_t bits;
    };
    // 0x1p-25 lies halfway between 0 and the smallest subnormal, so it rounds to the even 0.
    // 0x1.8p-24 lies halfway between 1 and 2 units and rounds to 2. 65520 lies halfway between
    // 65504 and the out-of-range 65536, so it becomes infinity.
    const Case cases[] = {
        {0.0, 0x0000}, {1.0, 0x3C00}, {-2.0, 0xC000}, {65504.0, 0x7BFF}, {65520.0, 0x7C00},
        {0x1p-24, 0x0001}, {0x1p-25, 0x0000}, {0x1.8p-24, 0x0002}, {-10000.0, 0xF0E2},
        {1.0 + 0x1p-11, 0x3C00},           // tie: stays even
        {1.0 + 3 * 0x1p-11, 0x3C02},       // tie: rounds up to even
        {-INFINITY, 0xFC00},
    };
    for (const auto &c : cases) EXPECT_EQ(float16::fromDouble(c.value), c.bits) << c.value;
    // Every seventh finite non-negative bit pattern, subnormals included, must survive a round
    // trip through float unchanged.
    for (uint32_t bits = 0; bits < 0x7C00; bits += 7) {
        EXPECT_EQ(float16::fromFloat(float16::toFloat(uint16_t(bits))), bits);
    }
    EXPECT_TRUE(std::isnan(float16::toFloat(float16::fromFloat(NAN))));
}

TEST(Float16, TemperatureScheduleOfTheDefaults) {
    const uint16_t increment = float16::fromFloat(0.2f);
    // 0.2 is not exact in half precision, and each product is rounded back to half. So 3 steps
    // give 0.599609375 rather than 0.6, while 5 steps round to exactly 1.0.
    const double expected[] = {0.0, 0.199951171875, 0.39990234375, 0.599609375, 0.7998046875, 1.0};
    for (int i = 0; i <= 5; ++i) {
        const uint16_t t = float16::add(float16::multiply(increment, float16::fromDouble(i)), float16::fromFloat(0.0f));
        EXPECT_EQ(float16::toFloat(t), expected[i]) << i;
    }
}

TEST(VectorMath, KernelsAgreeWithReferenceValues) {
    std::vector<float> values;
    for (int i = 0; i < 1003; ++i) values.push_back(std::sin(float(i)) * 20.0f - 5.0f);
    // The planted 40 fixes the maximum and its position. The -infinity entry must add 0 to the
    // sum.
    values[517] = 40.0f;
    values[900] = -INFINITY;
    EXPECT_EQ(vectormath::maximum(values.data(), int64_t(values.size())), 40.0f);
    EXPECT_EQ(vectormath::argmax(values.data(), int64_t(values.size())), 517);
    double reference = 0;
    for (float v : values) reference += std::exp(double(v) - 40.0);
    EXPECT_NEAR(vectormath::sumExponentials(values.data(), int64_t(values.size()), 40.0f) / reference, 1.0, 1e-6);
    for (float x : {0.0f, -1.0f, -10.5f, -87.0f, 3.0f}) {
        EXPECT_NEAR(vectormath::exponential(x) / std::exp(x), 1.0f, 1e-6f) << x;
    }
    EXPECT_EQ(vectormath::exponential(-INFINITY), 0.0f);
    // exp(-100) would be a float subnormal, but the kernel returns exactly 0.
    EXPECT_EQ(vectormath::exponential(-100.0f), 0.0f);
    EXPECT_EQ(vectormath::argmax(values.data(), 0), -1);
}

// The order every kernel width keeps: blocks of 64 summed in 8 float lanes, each lane's block sum
// added to a double lane, the tail spread over the double lanes one by one.
double sumInKernelOrder(const std::vector<float> &values, float shift) {
    // With 65 values, one full block gives each of lanes 0..7 a sum of eight terms, then element
    // 64 goes to lane 0. With 15 values there is no full block, and the elements go to lanes 0..7
    // and then 0..6.
    double lanes[8] = {};
    size_t i = 0;
    for (; i + 64 <= values.size(); i += 64) {
        float block[8] = {};
        for (size_t k = 0; k < 64; ++k)
            block[k % 8] += vectormath::exponential(values[i + k] - shift);
        for (int lane = 0; lane < 8; ++lane)
            lanes[lane] += double(block[lane]);
    }
    for (size_t lane = 0; i < values.size(); ++i, lane = (lane + 1) % 8)
        lanes[lane] += double(vectormath::exponential(values[i] - shift));
    double total = 0;
    for (double lane : lanes)
        total += lane;
    return total;
}

TEST(VectorMath, EveryKernelWidthGivesThePlainResultBitForBit) {
    // The fixed seed makes the inputs repeatable. Every value passes through half precision, so
    // the float and half kernels see identical numbers.
    std::mt19937 random(11);
    std::normal_distribution<float> spread(-2.0f, 6.0f);
    for (size_t count : {size_t(2), size_t(15), size_t(64), size_t(65), size_t(1003), size_t(51865)}) {
        std::vector<uint16_t> halves(count);
        for (auto &h : halves)
            h = float16::fromFloat(spread(random));
        halves[count / 2] = float16::negativeInfinity;
        if (count > 20) halves[17] = float16::fromFloat(-95.0f); // below the exponential's range
        std::vector<float> values(count);
        for (size_t i = 0; i < count; ++i)
            values[i] = float16::toFloat(halves[i]);

        float plainMax = -INFINITY;
        int64_t plainPosition = -1;
        for (size_t i = 0; i < count; ++i) {
            // The plainPosition check takes the first element even when it is -infinity, and the
            // strict > keeps the first of equal maxima.
            if (values[i] > plainMax || plainPosition < 0) plainMax = values[i], plainPosition = int64_t(i);
        }
        // -2 is neither a valid index nor -1, so the later check shows that the call wrote the
        // position.
        int64_t position = -2;
        EXPECT_EQ(vectormath::maximumOfHalves(halves.data(), int64_t(count), 1, position), plainMax) << count;
        EXPECT_EQ(position, plainPosition) << count;
        EXPECT_EQ(vectormath::maximumOfHalves(halves.data(), int64_t(count), 1), plainMax) << count;

        const double expected = sumInKernelOrder(values, plainMax);
        EXPECT_EQ(vectormath::sumExponentialsOfHalves(halves.data(), int64_t(count), 1, plainMax), expected) << count;
        std::vector<float> out(count);
        // The float kernel must return the same sum as the half kernel and store each element's
        // shifted exponential in out.
        EXPECT_EQ(vectormath::exponentials(values.data(), int64_t(count), plainMax, out.data()), expected) << count;
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(out[i], vectormath::exponential(values[i] - plainMax)) << count << " " << i;
    }
}
