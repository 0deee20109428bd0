#pragma once

#include "Murmelo/Audio/VoiceActivityDetector.h"

namespace murmelo {

/// Voice activity by energy: a frame is voiced when its RMS is above `energyThreshold`.
class EnergyVAD : public VoiceActivityDetector {
public:
    /// 16 kHz, frames of 1600 samples (0.1 s), no overlap, threshold 0.02.
    EnergyVAD(int64_t sampleRate = 16000, int64_t frameLengthSamples = 1600, int64_t frameOverlapSamples = 0, float energyThreshold = 0.02f)
        : VoiceActivityDetector(sampleRate, frameLengthSamples, frameOverlapSamples), energyThreshold_(energyThreshold) {}
    /// Frame length and overlap in seconds, turned into sample counts (truncated).
    static EnergyVAD withSeconds(int64_t sampleRate, float frameLengthSeconds, float frameOverlapSeconds, float energyThreshold = 0.02f) {
        return EnergyVAD(sampleRate, int64_t(frameLengthSeconds * float(sampleRate)), int64_t(frameOverlapSeconds * float(sampleRate)),
                         energyThreshold);
    }

    float energyThreshold() const { return energyThreshold_; }

    std::vector<bool> voiceActivity(std::span<const float> samples) const override;

private:
    float energyThreshold_;
};

} // namespace murmelo
