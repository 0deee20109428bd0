#pragma once

#include "Murmelo/Models/AudioEncoderOutputType.h"
#include "Murmelo/Models/FeatureExtractorOutputType.h"

#include <cstdint>
#include <optional>
#include <stop_token>

namespace murmelo {

/// The encoder stage: a window's log-mel spectrogram to the embeddings the text decoder attends to.
class AudioEncoding {
public:
    virtual ~AudioEncoding() = default;
    /// Width of the embeddings, when known.
    virtual std::optional<int64_t> embedSize() const = 0;
    virtual std::optional<AudioEncoderOutputType> encodeFeatures(const FeatureExtractorOutputType &features, std::stop_token stop = {}) = 0;
};

} // namespace murmelo
