/*
 * Checks the two token samplers against values worked out by hand. Logits stores float inputs as
 * half-precision bits so that a LogitsView can point at them. logSoftmax gives the
 * double-precision reference that each sampled log probability is compared with. The greedy
 * sampler is driven through update, sampleNext and finalize with a chosen temperature, end token
 * and top-k setting, and a fixed uniform source makes the top-k draw repeatable. The beam sampler
 * is only checked for the sizes it refuses and for refusing to sample.
 */
#include "Murmelo/Decoding/BeamSearchTokenSampler.h"
#include "Murmelo/Decoding/GreedyTokenSampler.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace murmelo;
using float16::fromFloat;

namespace {

// Owns the half-precision copy of the logits. The view points into halves, so a Logits must
// outlive every view taken from it and must not grow afterwards.
struct Logits {
    std::vector<uint16_t> halves;
    explicit Logits(std::vector<float> values) {
        for (float v : values) halves.push_back(fromFloat(v));
    }
    LogitsView view() { return {halves.data(), int64_t(halves.size()), 1}; }
};

// Reference value: the logit at index minus the log of the sum of exponentials, computed in
// double. An entry of -INFINITY adds exp(-inf) = 0, so leaving it out of the input gives the same
// result.
double logSoftmax(const std::vector<float> &values, size_t index) {
    double sum = 0;
    for (float v : values) sum += std::exp(double(v));
    return double(values[index]) - std::log(sum);
}

} // namespace

TEST(GreedyTokenSampler, TemperatureZeroTakesTheArgMaxWithItsLogProbability) {
    const std::vector<float> values = {0.5f, 2.0f, -1.0f, 1.5f, -INFINITY};
    Logits logits(values);
    // Temperature bits 0 select the arg max. The end token is 4, and its -INFINITY logit keeps it
    // from being chosen, so the result stays open.
    GreedyTokenSampler sampler(0, 4, DecodingOptions{});
    // update appends the chosen token 1 (logit 2.0 is the largest) to the prefix {9, 8}. It also
    // appends one log probability to the single one given, which makes two entries.
    const auto result = sampler.update(std::vector<int64_t>{9, 8}, logits.view(), std::vector<float>{0.0f});
    EXPECT_EQ(result.tokens, (std::vector<int64_t>{9, 8, 1}));
    ASSERT_EQ(result.logProbs.size(), 2u);
    EXPECT_NEAR(result.logProbs[1], logSoftmax({0.5f, 2.0f, -1.0f, 1.5f}, 1), 1e-5);
    EXPECT_FALSE(result.completed);

    Logits endWins({0.0f, 0.0f, 0.0f, 0.0f, 3.0f});
    // Once the end token 4 holds the largest logit, the sample is marked completed.
    EXPECT_TRUE(sampler.sampleNext(endWins.view()).completed);

    // A large vocabulary exercises the wide kernels and their tails.
    std::vector<float> large(51865, -3.0f);
    // Two high logits lie far apart, so the arg max must compare across the whole range rather
    // than settle on the first large value.
    large[51000] = 7.0f;
    large[40] = 6.5f;
    Logits big(large);
    const auto chosen = sampler.sampleNext(big.view());
    EXPECT_EQ(chosen.token, 51000);
    EXPECT_NEAR(chosen.logProb, logSoftmax(large, 51000), 1e-4);
}

TEST(GreedyTokenSampler, SuppressedTokensAreNeverChosen) {
    // Only token 2 is finite. With exp(-inf) = 0 the other three get zero probability at every
    // temperature, and the end token 3 is among them.
    Logits logits({-INFINITY, -INFINITY, -5.0f, -INFINITY});
    for (float temperature : {0.0f, 0.5f, 1.0f}) {
        GreedyTokenSampler sampler(fromFloat(temperature), 3, DecodingOptions::make({.topK = 4}));
        for (int i = 0; i < 20; ++i) EXPECT_EQ(sampler.sampleNext(logits.view()).token, 2) << temperature;
    }
}

TEST(GreedyTokenSampler, TopKDrawWalksTheCandidatesInOrder) {
    // Probabilities at temperature 1: the top two are tokens 3 and 0.
    const std::vector<float> values = {1.0f, -2.0f, 0.0f, 2.0f};
    Logits logits(values);
    GreedyTokenSampler sampler(fromFloat(1.0f), 9, DecodingOptions::make({.topK = 2}));
    // With logits 2 and 1 the ratio p3 / (p3 + p0) is e / (e + 1), about 0.731, which is the
    // boundary the cases straddle.
    const double p3 = std::exp(logSoftmax(values, 3));
    const double p0 = std::exp(logSoftmax(values, 0));
    struct Case {
        float uniform;
        int64_t token;
    };
    // r = u × (p3 + p0); the first running total strictly above r wins.
    const Case cases[] = {{0.0f, 3}, {float(p3 / (p3 + p0)) - 0.01f, 3}, {float(p3 / (p3 + p0)) + 0.01f, 0}, {0.999f, 0}};
    for (const auto &c : cases) {
        // The lambda captures c by reference, which holds because sampleNext runs before the loop
        // moves on.
        sampler.setUniformSource([&] { return c.uniform; });
        const auto chosen = sampler.sampleNext(logits.view());
        EXPECT_EQ(chosen.token, c.token) << c.uniform;
        // The log probability is taken over the full four-way softmax at temperature 1, not
        // renormalised over the two candidates.
        EXPECT_NEAR(chosen.logProb, logSoftmax(values, size_t(c.token)), 1e-5);
    }
    // k = 1 always gives the most probable token; a k of 0 is treated as 1 rather than looping.
    for (int64_t k : {1, 0, -3}) {
        // Temperature 0.7 would allow a real draw, so always getting token 3 shows that a k of 1,
        // 0 or -3 leaves only one candidate.
        GreedyTokenSampler narrow(fromFloat(0.7f), 9, DecodingOptions::make({.topK = k}));
        for (int i = 0; i < 10; ++i) EXPECT_EQ(narrow.sampleNext(logits.view()).token, 3) << k;
    }
}

TEST(GreedyTokenSampler, TemperatureScalesInHalfPrecision) {
    // The temperature 0.3 is 0.300048828125 in half precision, its reciprocal 3.33203125; scaled
    // logits are rounded to half precision.
    const std::vector<float> values = {1.0f, 0.0f};
    Logits logits(values);
    GreedyTokenSampler sampler(fromFloat(0.3f), 9, DecodingOptions::make({.topK = 1}));
    const auto chosen = sampler.sampleNext(logits.view());
    const float reciprocal = float16::round(float(1.0 / double(float16::round(0.3f))));
    ASSERT_EQ(reciprocal, 3.33203125f);
    // Building the reference from the rounded scaled logit ties the 1e-6 tolerance to
    // half-precision scaling.
    const float scaled = float16::round(1.0f * reciprocal);
    EXPECT_EQ(chosen.token, 0);
    EXPECT_NEAR(chosen.logProb, logSoftmax({scaled, 0.0f}, 0), 1e-6);
}

TEST(GreedyTokenSampler, FinalizeEndsWithTheEndToken) {
    GreedyTokenSampler sampler(0, 7, DecodingOptions{});
    // On empty input finalize yields just the end token 7, with log probability 0, and a completed
    // result.
    auto empty = sampler.finalize({}, {});
    EXPECT_EQ(empty.tokens, (std::vector<int64_t>{7}));
    EXPECT_EQ(empty.logProbs, (std::vector<float>{0.0f}));
    EXPECT_TRUE(empty.completed);
    auto ended = sampler.finalize(std::vector<int64_t>{1, 7}, std::vector<float>{-1, -2});
    EXPECT_EQ(ended.tokens, (std::vector<int64_t>{1, 7}));
    EXPECT_EQ(ended.logProbs, (std::vector<float>{-1, -2}));
    // A sequence that does not end in 7 gets the end token appended with a zero log probability.
    // The sequence above, which already ends in 7, comes back unchanged.
    auto open = sampler.finalize(std::vector<int64_t>{1, 2}, std::vector<float>{-1, -2});
    EXPECT_EQ(open.tokens, (std::vector<int64_t>{1, 2, 7}));
    EXPECT_EQ(open.logProbs, (std::vector<float>{-1, -2, 0}));
}

TEST(BeamSearchTokenSampler, RefusesInvalidSizesAndSampling) {
    try {
        // Beam size 1 with patience 0.5 is refused with a message naming both values. ADD_FAILURE
        // marks the case where nothing is thrown.
        BeamSearchTokenSampler sampler(1, 7, 0.5f);
        ADD_FAILURE();
    } catch (const std::invalid_argument &error) {
        EXPECT_STREQ(error.what(), "Invalid beam size 1 or patience 0.5");
    }
    BeamSearchTokenSampler sampler(5, 7, 1.0f);
    EXPECT_EQ(sampler.maxCandidates(), 5);
    Logits logits({0.0f});
    // Both update and finalize throw logic_error, so this sampler cannot be used where single-step
    // sampling is expected.
    EXPECT_THROW(sampler.update({}, logits.view(), {}), std::logic_error);
    EXPECT_THROW(sampler.finalize({}, {}), std::logic_error);
}
