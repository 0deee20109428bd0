#pragma once

#include "Murmelo/Audio/AudioChunk.h"

#include <functional>

namespace murmelo {

/// One chunk of an incremental load: its samples with their position in the whole file, and the
/// action the consumer calls once it has finished with the chunk (which frees a slot for the next).
struct IncrementalFileChunk {
    AudioChunk audioChunk;
    std::function<void()> completionSignal;
};

} // namespace murmelo
