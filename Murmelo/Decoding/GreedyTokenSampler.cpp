/*
 * Samples the next token from half-precision logits. At temperature 0 it takes the arg-max and its
 * log-probability; otherwise it draws among the topK tokens of the temperature-scaled softmax.
 * Per-thread scratch buffers hold the widened values, exponentials and top-k list, so no step
 * allocates once they are sized. finalize closes a sequence with the end-of-text token.
 */
#include "Murmelo/Decoding/GreedyTokenSampler.h"

#include "Murmelo/Decoding/VectorMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>

namespace murmelo {

GreedyTokenSampler::GreedyTokenSampler(uint16_t temperature, int64_t eotToken, DecodingOptions decodingOptions)
    : temperature(temperature), eotToken(eotToken), decodingOptions(std::move(decodingOptions)) {}

// Only the low 24 bits are used, giving unit in [0, 1). Float rounding of lo + (hi - lo) × unit
// can still produce hi, so such values are drawn again.
float GreedyTokenSampler::systemUniform(float lo, float hi) {
    thread_local std::random_device device;
    for (;;) {
        const uint64_t bits = (uint64_t(device()) << 32) | uint64_t(device());
        const float unit = float(bits & 0xFFFFFF) / float(1 << 24);
        const float value = lo + (hi - lo) * unit;
        if (value != hi) return value;
    }
}

namespace {

// Per-thread scratch buffers sized to the vocabulary once, so that a step allocates nothing.
struct Scratch {
    std::vector<float> values;
    std::vector<float> exponentials;
    std::vector<float> topValues;
    std::vector<int64_t> topIndexes;
    // Buffers only grow; the returned pointer stays valid until a larger count is requested.
    float *prepare(std::vector<float> &buffer, int64_t count) {
        if (int64_t(buffer.size()) < count) buffer.resize(size_t(count));
        return buffer.data();
    }
};

// Each thread has its own buffers, so samplers on different threads never share them.
thread_local Scratch scratch;

} // namespace

SampledToken GreedyTokenSampler::sampleNext(const LogitsView &logits) const {
    const int64_t n = logits.count;
    auto chosen = [&](int64_t token, float logProb) { return SampledToken{token, logProb, token == eotToken}; };

    // temperature is a half bit pattern; both +0 and -0 take the greedy path.
    if (float16::toFloat(temperature) == 0.0f) {
        // Greedy: the arg-max, and its log-probability against the sum over the whole vocabulary,
        // read straight from the half-precision logits.
        int64_t token = -1;
        const float shift = vectormath::maximumOfHalves(logits.data, n, logits.stride, token);
        // A negative token means no maximum was found, so end-of-text is returned with negative
        // infinity.
        if (token < 0) return chosen(eotToken, -std::numeric_limits<float>::infinity());
        const double sum = vectormath::sumExponentialsOfHalves(logits.data, n, logits.stride, shift);
        // The numerator is the winner's own term, exp(0) = 1, so the probability is 1 over the
        // shifted sum.
        const float probability = float(double(vectormath::exponential(shift - shift)) / sum);
        return chosen(token, std::log(probability));
    }

    float *values = scratch.prepare(scratch.values, n);
    vectormath::widenHalves(logits.data, n, logits.stride, values);
    // Scale by the half-precision reciprocal of the temperature, each product rounded to half.
    const float reciprocal = float16::toFloat(float16::fromDouble(1.0 / double(float16::toFloat(temperature))));
    for (int64_t i = 0; i < n; ++i) values[i] = float16::round(values[i] * reciprocal);
    const float shift = vectormath::maximum(values, n);
    float *weights = scratch.prepare(scratch.exponentials, n);
    const double sum = vectormath::exponentials(values, n, shift, weights);
    // A sum that is zero, NaN or infinite cannot normalise, so this falls back to the arg-max with
    // negative infinity as its log-probability.
    if (!(sum > 0) || !std::isfinite(sum)) {
        const int64_t token = vectormath::argmax(values, n);
        return chosen(token < 0 ? eotToken : token, -std::numeric_limits<float>::infinity());
    }

    // The k most probable tokens, most probable first (earlier id first among equals). A topK
    // outside 1...V is brought into that range, so the draw always has something to choose from.
    const int64_t k = std::clamp<int64_t>(decodingOptions.topK, 1, std::max<int64_t>(n, 1));
    if (int64_t(scratch.topValues.size()) < k) {
        scratch.topValues.resize(size_t(k));
        scratch.topIndexes.resize(size_t(k));
    }
    float *topValues = scratch.topValues.data();
    int64_t *topIndexes = scratch.topIndexes.data();
    int64_t filled = 0;
    for (int64_t i = 0; i < n; ++i) {
        const float w = weights[i];
        // Once the list is full, only a weight strictly above the smallest kept one enters, so
        // among equal weights the earlier id stays. NaN weights are skipped.
        if (filled == k && !(w > topValues[k - 1])) continue;
        if (std::isnan(w)) continue;
        // Insertion sort: the new weight goes to the end, or replaces the last entry, and moves up
        // past smaller entries.
        int64_t position = filled < k ? filled++ : k - 1;
        while (position > 0 && w > topValues[position - 1]) {
            topValues[position] = topValues[position - 1];
            topIndexes[position] = topIndexes[position - 1];
            --position;
        }
        topValues[position] = w;
        topIndexes[position] = i;
    }
    float total = 0;
    for (int64_t j = 0; j < filled; ++j) {
        // Weights are divided by the whole-vocabulary sum, so total is below 1 when tokens are
        // left out, and the draw is scaled to total.
        topValues[j] = float(double(topValues[j]) / sum);
        total += topValues[j];
    }
    int64_t pick = 0;
    if (total > 0 && std::isfinite(total)) {
        const float r = uniform_ ? uniform_() * total : systemUniform(0, total);
        float running = 0;
        // Picks the first index whose running sum exceeds r. Example: probabilities 0.5 and 0.3
        // with r = 0.6 pick index 1. If rounding keeps every running sum at or below r, index 0 is
        // kept.
        for (int64_t j = 0; j < filled; ++j) {
            running += topValues[j];
            if (running > r) {
                pick = j;
                break;
            }
        }
    }
    // filled is 0 only when every weight was NaN.
    const int64_t token = filled > 0 ? topIndexes[pick] : eotToken;
    return chosen(token, filled > 0 ? std::log(topValues[pick]) : -std::numeric_limits<float>::infinity());
}

SamplingResult GreedyTokenSampler::finalize(std::span<const int64_t> tokens, std::span<const float> logProbs) const {
    // Copies the sequence and marks it finished. End-of-text with log-probability 0 is appended
    // when the sequence is empty or lacks it.
    SamplingResult result{{tokens.begin(), tokens.end()}, {logProbs.begin(), logProbs.end()}, true};
    if (tokens.empty() || tokens.back() != eotToken) {
        result.tokens.push_back(eotToken);
        result.logProbs.push_back(0.0f);
    }
    return result;
}

} // namespace murmelo
