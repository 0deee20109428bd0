#pragma once

#include "diarization/SpeakerCentroidSource.h"

#include <cstdint>
#include <optional>

namespace voxtrel {

/// Settings of one clustering; the run fills them from the caller's options and fixed values.
struct VBxClusteringParameters {
    /// Distance at which the agglomerative start is cut.
    float distanceThreshold = 0.6f;
    /// Scale of the VBx sufficient statistics.
    float fa = 0.07f;
    /// VBx speaker regularisation.
    float fb = 0.8f;
    /// A VBx speaker is kept while its prior is above this.
    float minSpeakerPrior = 1e-7f;
    /// An embedding takes part in finding speakers when its non-overlapped ratio is above this.
    float minNonOverlappedRatio = 0.2f;
    int64_t maxIterations = 20;
    /// Softmax scale that softens the agglomerative start.
    float initSmoothing = 7.0f;
    /// The requested number of speakers; none lets clustering decide.
    std::optional<int64_t> numberOfSpeakers;
    SpeakerCentroidSource centroidSource = SpeakerCentroidSource::finalAssignment;
};

} // namespace voxtrel
