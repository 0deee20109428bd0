#pragma once

#include "diarization/Models/SpeakerEmbedding.h"
#include "diarization/Results/DiarizationResult.h"

#include <map>
#include <span>
#include <vector>

namespace voxtrel {

/// The segmenter's window geometry that places embeddings on the frame timeline.
struct WindowGeometry {
    /// Seconds of audio in one sliding window.
    float secondsPerWindow = 0;
    /// Output frames of one window, as the loaded model declares; 0 without a model.
    float framesPerWindow = 0;
    /// 30-second chunks of the run's audio.
    int64_t chunkCount = 0;
};

/// Lays the clustered embeddings (each one window's activity of one speaker) onto one frame
/// timeline, averages overlapping windows, takes the rounded sum of the speakers' shares as the
/// number of speakers per frame and marks that many of the most active speakers (at most one with
/// exclusive reconciliation). Only speakers with turns are kept, numbered in order. The result's
/// segments are cut with no gap joining.
DiarizationResult postProcessEmbeddings(std::span<const SpeakerEmbedding> embeddings,
                                        std::map<int, std::vector<float>> centroidEmbeddings,
                                        bool useExclusiveReconciliation, const WindowGeometry &geometry);

} // namespace voxtrel
