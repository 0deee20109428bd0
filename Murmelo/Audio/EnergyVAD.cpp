/*
 * Finds voiced frames by energy, handing the framing and the threshold test to AudioProcessor.
 */
#include "Murmelo/Audio/EnergyVAD.h"

#include "Murmelo/Audio/AudioProcessor.h"

#include <cmath>

namespace murmelo {

std::vector<bool> EnergyVAD::voiceActivity(std::span<const float> samples) const {
    if (samples.empty() || frameLengthSamples() <= 0) return {};
    // Frames are counted rounding up: 4000 samples in 1600-sample frames give 3, the last one
    // partial.
    const auto frames = int64_t(std::ceil(double(samples.size()) / double(frameLengthSamples())));
    return AudioProcessor::calculateVoiceActivityInChunks(samples, frames, frameLengthSamples(), frameOverlapSamples(), energyThreshold_);
}

} // namespace murmelo
