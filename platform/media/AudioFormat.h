#pragma once

#include <cstdint>

namespace platform::media {

/// The format of the audio this layer hands out: always 32-bit float, non-interleaved (one run of
/// samples per channel), at `sampleRate` samples per second.
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;

    bool operator==(const AudioFormat &) const = default;
    bool isValid() const { return sampleRate > 0 && channelCount > 0; }
};

} // namespace platform::media
