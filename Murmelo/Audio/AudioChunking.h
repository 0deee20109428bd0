#pragma once

#include "Murmelo/Audio/AudioChunk.h"

#include <optional>
#include <span>
#include <vector>

namespace murmelo {

struct DecodingOptions;

/// Cuts 16 kHz mono samples into chunks no longer than a model window.
class AudioChunking {
public:
    virtual ~AudioChunking() = default;
    /// The chunks in time order, each at most `maxChunkLength` samples, cut only inside the clips
    /// of the options' clip timestamps (the whole audio without options). Throws WhisperError.
    virtual std::vector<AudioChunk> makeAudioChunks(std::span<const float> samples, int64_t maxChunkLength,
                                                    const DecodingOptions *options = nullptr) const = 0;
};

} // namespace murmelo
