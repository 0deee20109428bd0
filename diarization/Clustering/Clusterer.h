#pragma once

#include "diarization/Clustering/VBxClusteringParameters.h"
#include "diarization/Models/SpeakerEmbedding.h"

#include <map>
#include <stop_token>
#include <vector>

namespace voxtrel {

/// The outcome of clustering a run's embeddings.
struct ClusteringResult {
    /// One global speaker label per embedding, in the order of `embeddings`.
    std::vector<int> labels;
    /// The embeddings ordered by window and local speaker, with `clusterId` set.
    std::vector<SpeakerEmbedding> embeddings;
    /// Mean embedding per speaker label.
    std::map<int, std::vector<float>> centroidEmbeddings;
};

/// The clustering component of a run: it collects the run's embeddings and labels them with global
/// speakers. Thread-safe: embedding workers append while the run goes on.
class Clusterer {
public:
    virtual ~Clusterer() = default;
    virtual void addEmbeddings(std::vector<SpeakerEmbedding> embeddings) = 0;
    virtual void removeAllEmbeddings() = 0;
    virtual std::vector<SpeakerEmbedding> speakerEmbeddings() const = 0;
    /// A stop on `stop` ends the clustering with ventrix::CancellationError.
    virtual ClusteringResult cluster(const VBxClusteringParameters &parameters, std::stop_token stop = {}) = 0;
};

} // namespace voxtrel
