#pragma once

#include "diarization/Clustering/ClusteringMath.h"

#include <array>
#include <vector>

namespace voxtrel {

/// One merge of the agglomerative clustering: [smaller cluster id, larger cluster id, distance, size].
using LinkageRow = std::array<float, 4>;

/// Euclidean distances of all pairs i < j, at n*i - i*(i+1)/2 + (j - i - 1).
std::vector<float> condensedDistances(const RowMatrix &points);

/// Agglomerative clustering with centroid linkage; one row per merge, in merge order. Point k is
/// cluster k, the cluster formed by merge s is n + s. Empty for fewer than two points.
std::vector<LinkageRow> centroidLinkage(const RowMatrix &points);

/// Cuts a linkage at a distance: merges are applied in order until the first one strictly above
/// the threshold. Labels are numbered in the order their lowest point appears.
std::vector<int> flatClusterLabels(const std::vector<LinkageRow> &linkage, float threshold);

} // namespace voxtrel
