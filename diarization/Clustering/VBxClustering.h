#pragma once

#include "diarization/Clustering/Clusterer.h"

#include <mutex>
#include <vector>

namespace voxtrel {

/// Collects one run's speaker embeddings and clusters them with VBx over the PLDA space whose
/// across-class variances are `phi` (carried by the PLDA projector model).
class VBxClustering : public Clusterer {
public:
    explicit VBxClustering(std::vector<float> phi = {});

    void addEmbeddings(std::vector<SpeakerEmbedding> embeddings) override;
    void removeAllEmbeddings() override;
    std::vector<SpeakerEmbedding> speakerEmbeddings() const override;

    /// Sorts the collected embeddings by window and local speaker (stable, so that a run's result
    /// does not depend on the order in which concurrent workers finished), labels them and keeps
    /// the labels in the collected list. Embeddings holding values that are not finite numbers
    /// carry no speaker information: they are dropped from the list (with an error log line).
    ClusteringResult cluster(const VBxClusteringParameters &parameters, std::stop_token stop = {}) override;

private:
    const std::vector<float> phi_;
    mutable std::mutex mutex_;
    std::vector<SpeakerEmbedding> embeddings_;
};

} // namespace voxtrel
