#pragma once

#include "Murmelo/Audio/AudioProcessorOutputType.h"
#include "Murmelo/Models/FeatureExtractorOutputType.h"

#include <cstdint>
#include <optional>
#include <stop_token>

namespace murmelo {

/// The mel stage: one padded window of samples to its log-mel spectrogram.
class FeatureExtracting {
public:
    virtual ~FeatureExtracting() = default;
    /// Mel bands of the model's output, when known.
    virtual std::optional<int64_t> melCount() const = 0;
    /// Samples in one window, when the model states it (callers use 480000 otherwise).
    virtual std::optional<int64_t> windowSamples() const = 0;
    virtual std::optional<FeatureExtractorOutputType> logMelSpectrogram(const AudioProcessorOutputType &window, std::stop_token stop = {}) = 0;
};

} // namespace murmelo
