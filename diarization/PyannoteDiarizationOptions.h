#pragma once

#include "diarization/DiarizationOptions.h"
#include "diarization/SpeakerCentroidSource.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace voxtrel {

/// The choices of one diarization run.
struct PyannoteDiarizationOptions : DiarizationOptions {
    PyannoteDiarizationOptions(std::optional<int64_t> numberOfSpeakers = std::nullopt,
                               std::optional<float> minActiveOffset = std::nullopt,
                               std::optional<float> clusterDistanceThreshold = std::nullopt,
                               std::optional<int64_t> minClusterSize = std::nullopt,
                               bool useExclusiveReconciliation = true,
                               SpeakerCentroidSource centroidSource = SpeakerCentroidSource::finalAssignment,
                               std::vector<float> clipTimestamps = {})
        : numberOfSpeakers(numberOfSpeakers), minActiveOffset(minActiveOffset),
          clusterDistanceThreshold(clusterDistanceThreshold), minClusterSize(minClusterSize),
          useExclusiveReconciliation(useExclusiveReconciliation), centroidSource(centroidSource),
          clipTimestamps(std::move(clipTimestamps)) {}

    /// The number of speakers; none lets clustering find it.
    std::optional<int64_t> numberOfSpeakers;
    /// Seconds of silence within which turns of one speaker are joined; none keeps the turns.
    std::optional<float> minActiveOffset;
    /// Where the agglomerative start is cut; 0.6 when absent.
    std::optional<float> clusterDistanceThreshold;
    /// Kept for callers; the run does not use it.
    std::optional<int64_t> minClusterSize;
    /// At most one speaker per frame.
    bool useExclusiveReconciliation = true;
    SpeakerCentroidSource centroidSource = SpeakerCentroidSource::finalAssignment;
    /// Start and end times (seconds) of the stretches to diarize; empty means the whole audio.
    std::vector<float> clipTimestamps;
};

} // namespace voxtrel
