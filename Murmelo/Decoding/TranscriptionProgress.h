#pragma once

#include "Murmelo/Decoding/TranscriptionTimings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

/// What a decoding window reports to the caller after each step.
struct TranscriptionProgress {
    TranscriptionTimings timings;
    std::string text;
    std::vector<int64_t> tokens;
    std::optional<float> temperature;
    std::optional<float> avgLogprob;
    std::optional<float> compressionRatio;
    int64_t windowId = 0;
};

} // namespace murmelo
