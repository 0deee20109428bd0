/*
 * Keeps a run's embeddings under one mutex and clusters a snapshot of them: cluster copies the
 * list, drops embeddings with non-finite values, sorts by window then local speaker, labels them
 * through clusterSpeakerEmbeddings and stores the labelled list back. That store replaces whatever
 * was added during clustering. addEmbeddings appends by move, so workers can add while holding the
 * lock only briefly.
 */
#include "diarization/Clustering/VBxClustering.h"

#include "VentrixCore/Core/Logging.h"
#include "diarization/Clustering/SpeakerClustering.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace voxtrel {

VBxClustering::VBxClustering(std::vector<float> phi) : phi_(std::move(phi)) {}

void VBxClustering::addEmbeddings(std::vector<SpeakerEmbedding> embeddings) {
    std::lock_guard lock(mutex_);
    embeddings_.insert(embeddings_.end(), std::make_move_iterator(embeddings.begin()),
                       std::make_move_iterator(embeddings.end()));
}

void VBxClustering::removeAllEmbeddings() {
    std::lock_guard lock(mutex_);
    embeddings_.clear();
}

std::vector<SpeakerEmbedding> VBxClustering::speakerEmbeddings() const {
    std::lock_guard lock(mutex_);
    return embeddings_;
}

namespace {

bool isFinite(const SpeakerEmbedding &e) {
    // The PLDA vector is checked only when present; an embedding without one passes on its raw
    // values alone.
    return allFinite(e.embedding) && (!e.pldaEmbedding || allFinite(*e.pldaEmbedding));
}

} // namespace

ClusteringResult VBxClustering::cluster(const VBxClusteringParameters &parameters, std::stop_token stop) {
    // Work on a copy so that the lock is not held while clustering.
    std::vector<SpeakerEmbedding> sorted = speakerEmbeddings();
    // One value that is not a number would make every distance to its embedding one too.
    const auto kept = std::stable_partition(sorted.begin(), sorted.end(), isFinite);
    // stable_partition puts the finite embeddings in front in their collected order, so everything
    // after kept is exactly the dropped ones.
    if (const auto dropped = std::distance(kept, sorted.end()); dropped > 0) {
        ventrix::Logging::error("[VBx] Dropped " + std::to_string(dropped) +
                                " speaker embeddings holding values that are not finite numbers");
        sorted.erase(kept, sorted.end());
    }
    // With nothing usable the stored list is emptied too and an empty result returned.
    if (sorted.empty()) {
        std::lock_guard lock(mutex_);
        embeddings_.clear();
        return {};
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const SpeakerEmbedding &a, const SpeakerEmbedding &b) {
        if (a.windowIndex != b.windowIndex) return a.windowIndex < b.windowIndex;
        return a.speakerIndex < b.speakerIndex;
    });
    SpeakerClusters clusters = clusterSpeakerEmbeddings(sorted, parameters, phi_, stop);
    // Labels are indexed like sorted, the order clusterSpeakerEmbeddings received, and the loop
    // stops at the shorter of the two lists.
    for (size_t i = 0; i < clusters.labels.size() && i < sorted.size(); ++i) sorted[i].clusterId = clusters.labels[i];
    {
        std::lock_guard lock(mutex_);
        embeddings_ = sorted;
    }
    return {std::move(clusters.labels), std::move(sorted), std::move(clusters.centroids)};
}

} // namespace voxtrel
