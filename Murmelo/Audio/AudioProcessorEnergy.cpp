// Model windows and the energy measures of the audio stage.
#include "Murmelo/Audio/AudioProcessor.h"

#include "Murmelo/Audio/EnergyVAD.h"
#include "VentrixCore/Core/Logging.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace murmelo {

namespace {

/// The sum of squares in four independent lanes, which the compiler keeps in vector registers.
float sumOfSquares(const float *x, size_t n) {
    // The four accumulators are independent of each other; the result can differ in its last bits
    // from a plain left-to-right sum.
    float lanes[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        lanes[0] += x[i] * x[i];
        lanes[1] += x[i + 1] * x[i + 1];
        lanes[2] += x[i + 2] * x[i + 2];
        lanes[3] += x[i + 3] * x[i + 3];
    }
    float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; i < n; ++i) sum += x[i] * x[i];
    return sum;
}

// Empty input gives 0 rather than 0/0.
float rms(const float *x, size_t n) { return n == 0 ? 0.0f : std::sqrt(sumOfSquares(x, n) / float(n)); }

} // namespace

std::optional<platform::ml::MLMultiArray> AudioProcessor::padOrTrimAudio(std::span<const float> samples, int64_t startIndex,
                                                                         int64_t length) {
    // A start at or past the end gives nothing: 100 samples with a start of 100 yield nullopt.
    if (startIndex < 0 || startIndex >= int64_t(samples.size())) {
        ventrix::Logging::error("startIndex is outside the buffer size");
        return std::nullopt;
    }
    if (length <= 0) return std::nullopt;
    platform::ml::MLMultiArray window({length}, platform::ml::MLMultiArrayDataType::float32); // zero-filled
    // Only the samples that exist are copied, and the rest stays zero. With 100 samples, a start
    // of 40 and a length of 480, it copies 60 and pads 420.
    const int64_t copied = std::min<int64_t>(length, int64_t(samples.size()) - startIndex);
    std::memcpy(window.data<float>(), samples.data() + startIndex, sizeof(float) * size_t(copied));
    return window;
}

std::optional<platform::ml::MLMultiArray> AudioProcessor::padOrTrimAudio(const std::vector<float> &samples, int64_t startIndex,
                                                                         int64_t length) const {
    return padOrTrimAudio(std::span<const float>(samples), startIndex, length);
}

float AudioProcessor::calculateAverageEnergy(std::span<const float> samples) { return rms(samples.data(), samples.size()); }

std::tuple<float, float, float> AudioProcessor::calculateEnergy(std::span<const float> samples) {
    if (samples.empty()) return {0.0f, 0.0f, 0.0f};
    float largest = 0;
    // The minimum starts at infinity so that the first magnitude replaces it; empty input has
    // already returned above.
    float smallest = std::numeric_limits<float>::infinity();
    for (float sample : samples) {
        const float magnitude = std::fabs(sample);
        largest = std::max(largest, magnitude);
        smallest = std::min(smallest, magnitude);
    }
    return {rms(samples.data(), samples.size()), largest, smallest};
}

float AudioProcessor::calculateRelativeEnergy(std::span<const float> samples, std::optional<float> reference) {
    // A silent buffer gives log10(0) = -inf, and the clamp below turns the resulting quotient into
    // 0.
    const float level = 20.0f * std::log10(rms(samples.data(), samples.size()));
    // Without a reference, -60 dB is the floor: an RMS of 0.01 (-40 dB) gives (-40 + 60) / 60 ≈
    // 0.33. References below 1e-8 are raised to it, which is -160 dB.
    const float referenceLevel = reference ? 20.0f * std::log10(std::max(*reference, 1e-8f)) : -60.0f;
    float value = (level - referenceLevel) / (0.0f - referenceLevel);
    if (value > 1.0f) value = 1.0f;
    // The negated test also catches NaN, such as the quotient against an infinite reference.
    if (!(value >= 0.0f)) value = 0.0f;
    return value;
}

std::vector<bool> AudioProcessor::calculateVoiceActivityInChunks(std::span<const float> samples, int64_t frameCount, int64_t frameLength,
                                                                 int64_t frameOverlap, float energyThreshold) {
    std::vector<bool> voiced;
    if (frameCount <= 0 || frameLength <= 0) return voiced;
    voiced.reserve(size_t(frameCount));
    const int64_t count = int64_t(samples.size());
    for (int64_t i = 0; i < frameCount; ++i) {
        // Frames step by frameLength and reach frameOverlap samples further; both ends are clamped
        // to the sample count. Frames past the end therefore have length 0 and an RMS of 0, which
        // counts as voiced only for a negative threshold.
        const int64_t start = std::min(i * frameLength, count);
        const int64_t end = std::min(count, i * frameLength + frameLength + std::max<int64_t>(0, frameOverlap));
        voiced.push_back(energyThreshold < rms(samples.data() + start, size_t(end - start)));
    }
    return voiced;
}

bool AudioProcessor::isVoiceDetected(std::span<const float> energies, float nextBufferInSeconds, float silenceThreshold) {
    const float buffers = nextBufferInSeconds / 0.1f; // one energy per 0.1 s buffer
    int64_t wanted = 0;
    // Non-finite or non-positive durations take no energies; 2 s, for example, takes the last 20.
    if (std::isfinite(buffers) && buffers > 0) wanted = int64_t(std::min(buffers, 9.0e18f));
    const size_t taken = std::min<size_t>(energies.size(), size_t(wanted));
    const auto recent = energies.subspan(energies.size() - taken);
    // Only the oldest of the taken energies are checked: 5 taken check all 5, 15 check the first
    // 10, and 30 check the first 20.
    const size_t checked = std::min(recent.size(), size_t(std::max<int64_t>(int64_t(recent.size()) - 10, 10)));
    for (size_t i = 0; i < checked; ++i) {
        if (!(recent[i] <= silenceThreshold)) return true; // NaN counts as louder
    }
    return false;
}

std::vector<std::pair<int64_t, int64_t>> AudioProcessor::calculateNonSilentChunks(std::span<const float> samples) {
    // A default EnergyVAD is built on each call.
    return EnergyVAD().activeSampleRanges(samples);
}

} // namespace murmelo
