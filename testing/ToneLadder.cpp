#include "testing/ToneLadder.h"

#include <cmath>
#include <numbers>

namespace testsupport {

namespace {

constexpr double lowestFrequency = 400;
constexpr double step = 100;
constexpr float amplitude = 0.5f;
/// How much of the stretch's power the heard tone must carry.
constexpr double dominance = 0.8;

/// The power of `frequency` in `samples` (the Goertzel filter).
double powerAt(std::span<const float> samples, int sampleRate, double frequency) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / sampleRate);
    double previous = 0, beforePrevious = 0;
    for (const float sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

} // namespace

double ToneLadder::frequencyOf(int second) { return lowestFrequency + step * second; }

std::vector<float> ToneLadder::make(int seconds, int sampleRate) {
    std::vector<float> samples(size_t(seconds) * size_t(sampleRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        const int second = int(i / size_t(sampleRate));
        // Each second starts its own sine at phase 0: the ladder is a plain list of tones.
        const double t = double(i % size_t(sampleRate)) / sampleRate;
        samples[i] = amplitude * float(std::sin(2 * std::numbers::pi * frequencyOf(second) * t));
    }
    return samples;
}

std::optional<int> ToneLadder::secondHeard(std::span<const float> samples, int sampleRate, int seconds) {
    double energy = 0;
    for (const float sample : samples)
        energy += double(sample) * sample;
    if (samples.empty() || std::sqrt(energy / double(samples.size())) < 0.01)
        return std::nullopt;
    // The Goertzel power of a pure tone is N²/4 · amplitude²; the stretch's whole power is N/2 · amplitude².
    const double whole = energy * double(samples.size()) / 2;
    for (int second = 0; second < seconds; ++second)
        if (powerAt(samples, sampleRate, frequencyOf(second)) >= dominance * whole)
            return second;
    return std::nullopt;
}

} // namespace testsupport
