/*
 * Two detector helpers built on voiceActivity's per-frame flags: one merges consecutive voiced
 * frames into sample ranges, and the other finds the longest run of unvoiced frames.
 */
#include "Murmelo/Audio/VoiceActivityDetector.h"

#include <algorithm>

namespace murmelo {

std::vector<std::pair<int64_t, int64_t>> VoiceActivityDetector::activeSampleRanges(std::span<const float> samples) const {
    const auto voiced = voiceActivity(samples);
    const int64_t count = int64_t(samples.size());
    std::vector<std::pair<int64_t, int64_t>> ranges;
    bool previousVoiced = false;
    for (size_t i = 0; i < voiced.size(); ++i) {
        if (!voiced[i]) {
            previousVoiced = false;
            continue;
        }
        const int64_t start = int64_t(i) * frameLengthSamples_;
        // The end of the last frame is clamped to the sample count.
        const int64_t end = std::min(count, start + frameLengthSamples_);
        // A voiced frame after a voiced frame extends the open range; after an unvoiced frame it
        // starts a new range.
        if (previousVoiced && !ranges.empty()) {
            ranges.back().second = end;
        } else {
            ranges.emplace_back(start, end);
        }
        previousVoiced = true;
    }
    return ranges;
}

std::optional<std::pair<int64_t, int64_t>> VoiceActivityDetector::longestSilence(const std::vector<bool> &voiced) const {
    std::optional<std::pair<int64_t, int64_t>> longest;
    const int64_t count = int64_t(voiced.size());
    int64_t index = 0;
    while (index < count) {
        if (voiced[size_t(index)]) {
            ++index;
            continue;
        }
        int64_t end = index;
        while (end < count && !voiced[size_t(end)]) ++end;
        // Only a strictly longer run replaces the current one, so the earliest wins among equals.
        // Example: flags T F F T F F give runs (1, 3) and (4, 6), and the result is (1, 3).
        if (!longest || end - index > longest->second - longest->first) longest = std::make_pair(index, end);
        index = end;
    }
    return longest;
}

} // namespace murmelo
