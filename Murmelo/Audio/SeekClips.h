#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace murmelo {

/// A stretch of the samples to transcribe, as [start, end) sample indexes at 16 kHz.
using SeekClip = std::pair<int64_t, int64_t>;

/// Turns clip timestamps (seconds) into sample ranges: each timestamp × 16000 rounded (halves away
/// from zero), no timestamps meaning the whole audio, an odd count closed by the end of the audio,
/// the values taken in pairs in the order given. Every range is clamped to [0, sampleCount] and
/// ranges left empty (or reversed) are dropped, so no caller reads outside the samples.
std::vector<SeekClip> prepareSeekClips(int64_t sampleCount, const std::vector<float> &clipTimestamps);

} // namespace murmelo
