#pragma once

#include "diarization/Clustering/ClusteringMath.h"

#include <cstdint>
#include <stop_token>
#include <vector>

namespace voxtrel {

/// Nearest-centroid labels (the first centroid on ties) and their summed squared distance.
struct CentroidAssignment {
    std::vector<int> labels;
    float inertia = 0;
};

CentroidAssignment assignToCentroids(const RowMatrix &centroids, const RowMatrix &points);

/// K-means with k-means++ seeding and Lloyd iterations, keeping the restart of least inertia.
/// Restart r draws from a SplitMix64 seeded with seed + r, so equal input gives equal labels. A stop
/// on `stop` ends it with ventrix::CancellationError.
std::vector<int> kMeansLabels(const RowMatrix &points, int k, int maxIterations, int restarts, uint64_t seed,
                              std::stop_token stop = {});

} // namespace voxtrel
