/*
 * Turns clip timestamps in seconds into [start, end) sample ranges at 16 kHz. sampleIndex converts
 * each timestamp to an index that is always representable, and prepareSeekClips pairs those
 * indexes, clamps them and keeps only non-empty ranges.
 */
#include "Murmelo/Audio/SeekClips.h"

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace {

// NaN gives 0 and values at or below -0.5 samples give -1. Values at or past sampleCount + 1 give
// sampleCount + 1, so llround never overflows. Later clamping maps all of these into range; for
// example, 1.25 s gives 20000.
int64_t sampleIndex(float seconds, int64_t sampleCount) {
    const float scaled = seconds * 16000.0f;
    if (std::isnan(scaled)) return 0;
    // Anything beyond the audio is clamped below anyway; this keeps the conversion defined.
    if (scaled <= 0.0f) return scaled <= -0.5f ? -1 : 0;
    // The comparison is done in double because sampleCount + 1 need not be exact as a float.
    if (double(scaled) >= double(sampleCount) + 1.0) return sampleCount + 1;
    return int64_t(std::llround(scaled));
}

} // namespace

std::vector<SeekClip> prepareSeekClips(int64_t sampleCount, const std::vector<float> &clipTimestamps) {
    // A negative count becomes 0 so that each clamp below has lo <= hi.
    sampleCount = std::max<int64_t>(0, sampleCount);
    std::vector<int64_t> indexes;
    indexes.reserve(clipTimestamps.size() + 1);
    for (float seconds : clipTimestamps) indexes.push_back(sampleIndex(seconds, sampleCount));
    if (indexes.empty()) indexes.push_back(0);
    // Example with sampleCount 160000 and timestamps {1, 3, 5}: the indexes are 16000, 48000,
    // 80000 and 160000, giving clips (16000, 48000) and (80000, 160000).
    if (indexes.size() % 2 == 1) indexes.push_back(sampleCount);
    std::vector<SeekClip> clips;
    for (size_t i = 0; i + 1 < indexes.size(); i += 2) {
        const int64_t start = std::clamp<int64_t>(indexes[i], 0, sampleCount);
        const int64_t end = std::clamp<int64_t>(indexes[i + 1], 0, sampleCount);
        // Reversed or empty pairs, such as {3, 1}, are dropped here.
        if (start < end) clips.emplace_back(start, end);
    }
    return clips;
}

} // namespace murmelo
