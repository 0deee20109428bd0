#pragma once

#include <cstdint>
#include <vector>

namespace murmelo {

/// A stretch of a recording: its samples and the index of its first sample in the whole recording.
struct AudioChunk {
    int64_t seekOffsetIndex = 0;
    std::vector<float> audioSamples;
};

} // namespace murmelo
