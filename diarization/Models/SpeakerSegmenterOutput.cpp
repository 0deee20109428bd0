/*
 * Implements the per-chunk segmenter result. The constructor only stores the feature provider and
 * the chunk's placement data. `failed` builds the same object with an empty provider and a
 * zero-length audio array. The window accessors read the shape of the "sliding_window_waveform"
 * feature and fall back to 0 when that feature is absent or has too few dimensions.
 */
#include "diarization/Models/SpeakerSegmenterOutput.h"

namespace voxtrel {

// Joins the dimensions with ", " inside brackets, so an empty shape gives "[]" and {21, 1, 160000}
// gives "[21, 1, 160000]".
std::string shapeText(const std::vector<int64_t> &shape) {
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

SpeakerSegmenterOutput::SpeakerSegmenterOutput(platform::ml::MLDictionaryFeatureProvider provider, int64_t chunkIndex,
                                               platform::ml::MLMultiArray audioChunk, int64_t chunkStride,
                                               float waveformLength, float modelSampleRate, float audioSampleRate)
    : provider(std::move(provider)), chunkIndex(chunkIndex), audioChunk(std::move(audioChunk)),
      chunkStride(chunkStride), waveformLength(waveformLength), modelSampleRate(modelSampleRate),
      audioSampleRate(audioSampleRate) {}

SpeakerSegmenterOutput SpeakerSegmenterOutput::failed(int64_t chunkIndex, int64_t chunkStride, float waveformLength,
                                                      float modelSampleRate, float audioSampleRate) {
    // The default-constructed provider has no feature names, so windowsCount and secondsPerWindow
    // both return 0 for this placeholder; the audio array has shape {0}.
    return SpeakerSegmenterOutput({}, chunkIndex, platform::ml::MLMultiArray({0}, platform::ml::MLMultiArrayDataType::float32),
                                  chunkStride, waveformLength, modelSampleRate, audioSampleRate);
}

int64_t SpeakerSegmenterOutput::windowsCount() const {
    const auto windows = provider.featureValue("sliding_window_waveform");
    if (!windows || windows->shape().empty()) return 0;
    return windows->shape()[0];
}

float SpeakerSegmenterOutput::secondsPerWindow() const {
    const auto windows = provider.featureValue("sliding_window_waveform");
    if (!windows || windows->shape().size() < 3) return 0;
    // Dimension 2 is the samples of one window, divided by the audio rate: 160000 samples at 16000
    // Hz give 10 seconds.
    return static_cast<float>(windows->shape()[2]) / audioSampleRate;
}

std::string SpeakerSegmenterOutput::debugDescription() const {
    std::string entries;
    for (const auto &name : provider.featureNames()) {
        const auto value = provider.featureValue(name);
        // Names the provider lists but cannot return a value for are left out of the description.
        if (!value) continue;
        if (!entries.empty()) entries += ", ";
        entries += name + ": " + shapeText(value->shape());
    }
    return "[SpeakerSegmenterOutput: chunkIndex=" + std::to_string(chunkIndex) + ", features=" + entries + "]";
}

} // namespace voxtrel
