#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace voxtrel {

/// The embedding of one local speaker in one segmenter window, with the facts clustering needs.
struct SpeakerEmbedding {
    std::vector<float> embedding;
    /// The projection into the PLDA space; absent without a PLDA model.
    std::optional<std::vector<float>> pldaEmbedding;
    /// The window's per-frame activity of this speaker.
    std::vector<float> activeFrames;
    /// The window's start in whole seconds on the run's window grid.
    int64_t windowIndex = 0;
    /// The local speaker within the window.
    int64_t speakerIndex = 0;
    /// The global speaker; -1 until clustering sets it.
    int64_t clusterId = -1;
    /// Share of the window's frames in which this speaker is active and nobody overlaps.
    float nonOverlappedFrameRatio = 0;
};

} // namespace voxtrel
