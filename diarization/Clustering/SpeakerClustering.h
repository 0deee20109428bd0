#pragma once

#include "diarization/Clustering/ClusteringMath.h"
#include "diarization/Clustering/VBxClusteringParameters.h"
#include "diarization/Models/SpeakerEmbedding.h"
#include "diarization/SpeakerCentroidSource.h"

#include <map>
#include <span>
#include <stop_token>
#include <vector>

namespace voxtrel {

/// Global speaker label per embedding, and the mean embedding of every label that has one.
struct SpeakerClusters {
    std::vector<int> labels;
    std::map<int, std::vector<float>> centroids;
};

/// Labels embeddings with global speakers: the clean (trainable) embeddings are clustered by VBx
/// over their PLDA vectors from an agglomerative start, corrected by K-means when a speaker count
/// was requested and VBx disagrees; then every embedding goes to its nearest speaker centroid.
/// `phi` holds the across-class variances of the PLDA space. A stop on `stop` ends it with
/// ventrix::CancellationError.
SpeakerClusters clusterSpeakerEmbeddings(std::span<const SpeakerEmbedding> embeddings,
                                         const VBxClusteringParameters &parameters, std::span<const float> phi,
                                         std::stop_token stop = {});

/// One weighted mean per row of `weights` (speakers by vectors); a row without weight gives zeros.
RowMatrix softCentroids(const RowMatrix &weights, const RowMatrix &vectors);

/// The mean of each label's vectors for labels 0..k-1; zeros for a label without vectors.
RowMatrix hardCentroids(const std::vector<int> &labels, const RowMatrix &vectors, int k);

/// The centroid at the smallest cosine distance for every vector (the lower index on ties).
/// `lengths` gives each vector's own length: a vector whose length differs from the centroids'
/// is equally far from all of them.
std::vector<int> assignToNearestCentroid(const RowMatrix &vectors, const std::vector<size_t> &lengths,
                                         const RowMatrix &centroids);

/// The mean raw embedding of every label, from all assigned embeddings or only the trainable ones.
std::map<int, std::vector<float>> centroidEmbeddings(const std::vector<int> &labels,
                                                     std::span<const SpeakerEmbedding> embeddings,
                                                     SpeakerCentroidSource source, float minNonOverlappedRatio);

} // namespace voxtrel
