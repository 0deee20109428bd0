#pragma once

#include "platform/ml/MLDictionaryFeatureProvider.h"
#include "platform/ml/MLMultiArray.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace voxtrel {

/// The segmenter's result for one 30-second chunk of audio. A chunk whose inference failed holds
/// no features (and an empty audio chunk); the embedder rejects it.
class SpeakerSegmenterOutput : public platform::ml::MLFeatureProvider {
public:
    SpeakerSegmenterOutput(platform::ml::MLDictionaryFeatureProvider provider, int64_t chunkIndex,
                           platform::ml::MLMultiArray audioChunk, int64_t chunkStride, float waveformLength,
                           float modelSampleRate, float audioSampleRate);

    /// The output of a failed chunk: no features, an empty audio chunk.
    static SpeakerSegmenterOutput failed(int64_t chunkIndex, int64_t chunkStride, float waveformLength,
                                         float modelSampleRate, float audioSampleRate);

    std::set<std::string> featureNames() const override { return provider.featureNames(); }
    std::optional<platform::ml::MLMultiArray> featureValue(const std::string &name) const override {
        return provider.featureValue(name);
    }

    /// Windows of the chunk (dimension 0 of "sliding_window_waveform"); 0 without that output.
    int64_t windowsCount() const;
    /// Seconds of one sliding window; 0 without that output.
    float secondsPerWindow() const;
    /// "[SpeakerSegmenterOutput: chunkIndex=3, features=name: [21, 1, 160000], ...]".
    std::string debugDescription() const;

    platform::ml::MLDictionaryFeatureProvider provider;
    /// Position of the chunk in the audio, from 0.
    int64_t chunkIndex;
    /// The padded model input of the chunk.
    platform::ml::MLMultiArray audioChunk;
    /// Whole seconds between the starts of consecutive chunks.
    int64_t chunkStride;
    /// Seconds of real audio in the chunk, without the zero fill.
    float waveformLength;
    /// Output frames per second of the model.
    float modelSampleRate;
    float audioSampleRate;
};

/// "[2, 3]": an array shape as the engine's messages write it.
std::string shapeText(const std::vector<int64_t> &shape);

} // namespace voxtrel
