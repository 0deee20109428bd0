#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace murmelo {

/// Frame-based voice-activity detection over 16 kHz mono samples. Frame i covers
/// `frameLengthSamples` samples from i × `frameLengthSamples` (reading `frameOverlapSamples` more
/// for its decision). Detectors are immutable and may serve several threads at once.
class VoiceActivityDetector {
public:
    VoiceActivityDetector(int64_t sampleRate, int64_t frameLengthSamples, int64_t frameOverlapSamples)
        : sampleRate_(sampleRate), frameLengthSamples_(frameLengthSamples), frameOverlapSamples_(frameOverlapSamples) {}
    virtual ~VoiceActivityDetector() = default;

    int64_t sampleRate() const { return sampleRate_; }
    int64_t frameLengthSamples() const { return frameLengthSamples_; }
    int64_t frameOverlapSamples() const { return frameOverlapSamples_; }

    /// One flag per frame, true for a voiced frame.
    virtual std::vector<bool> voiceActivity(std::span<const float> samples) const = 0;
    /// The voiced stretches as [start, end) sample ranges.
    virtual std::vector<std::pair<int64_t, int64_t>> activeSampleRanges(std::span<const float> samples) const;
    virtual int64_t frameToSampleIndex(int64_t frame) const { return frame * frameLengthSamples_; }
    virtual float frameToSeconds(int64_t frame) const { return float(frame * frameLengthSamples_) / float(sampleRate_); }
    /// The [start, end) frame range of the longest run of unvoiced frames (the earliest of equal
    /// runs), or nothing when every frame is voiced.
    virtual std::optional<std::pair<int64_t, int64_t>> longestSilence(const std::vector<bool> &voiced) const;

private:
    int64_t sampleRate_;
    int64_t frameLengthSamples_;
    int64_t frameOverlapSamples_;
};

} // namespace murmelo
