#pragma once

#include "diarization/Clustering/ClusteringMath.h"

#include <array>
#include <stop_token>
#include <vector>

namespace voxtrel {

/// One merge of the agglomerative clustering: [smaller cluster id, larger cluster id, distance, size].
using LinkageRow = std::array<float, 4>;

/// Euclidean distances of all pairs i < j, at n*i - i*(i+1)/2 + (j - i - 1). A stop on `stop`
/// ends it with ventrix::CancellationError.
std::vector<float> condensedDistances(const RowMatrix &points, std::stop_token stop = {});

/// Agglomerative clustering with centroid linkage; one row per merge, in merge order. Point k is
/// cluster k, the cluster formed by merge s is n + s. Empty for fewer than two points. Ends on any
/// input, also points holding values that are not finite numbers; a stop on `stop` ends it with
/// ventrix::CancellationError.
std::vector<LinkageRow> centroidLinkage(const RowMatrix &points, std::stop_token stop = {});

/// Cuts a linkage at a distance: merges are applied in order until the first one strictly above
/// the threshold. Labels are numbered in the order their lowest point appears.
std::vector<int> flatClusterLabels(const std::vector<LinkageRow> &linkage, float threshold);

} // namespace voxtrel
