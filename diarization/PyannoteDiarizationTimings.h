#pragma once

#include "diarization/DiarizationTimings.h"

#include <cstdint>

namespace voxtrel {

/// Durations (milliseconds unless said otherwise) and counters of one diarization run.
struct PyannoteDiarizationTimings : DiarizationTimings {
    double inputAudioSeconds = 0;
    int64_t numberOfChunks = 0;
    int64_t numberOfEmbeddings = 0;
    int64_t numberOfSpeakers = 0;
    int64_t numberOfSegmenterWorkers = 0;
    int64_t numberOfEmbedderWorkers = 0;
    /// Start of the run on the monotonic clock, seconds.
    double pipelineStart = 0;
    double modelLoading = 0;
    double segmenterTime = 0;
    double embedderTime = 0;
    double clusteringTime = 0;
    double fullPipeline = 0;

    /// "DiarizationTimings({key: value, ...})" with the eleven figures.
    std::string description() const override;
    /// The multi-line timing report.
    std::string debugDescription() const override;
};

} // namespace voxtrel
