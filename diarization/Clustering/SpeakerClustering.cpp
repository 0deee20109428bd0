/*
 * Assigns a global speaker to every embedding. Embeddings whose non-overlapped ratio is above the
 * minimum are trainable. Their length-normalised raw vectors go through agglomerative clustering,
 * whose labels start VBx over the matching PLDA vectors. Speakers whose prior is too small are
 * dropped, and soft centroids are built from the VBx responsibilities. K-means replaces these
 * centroids when a different speaker count was requested. Every embedding, trainable or not, then
 * takes its nearest centroid by cosine distance, and a mean embedding is computed per label.
 */
#include "diarization/Clustering/SpeakerClustering.h"

#include "diarization/Clustering/AgglomerativeClustering.h"
#include "diarization/Clustering/KMeansClustering.h"
#include "diarization/Clustering/VBx.h"

#include "VentrixCore/Core/Logging.h"

#include <algorithm>
#include <string>

namespace voxtrel {

namespace {

void logDebug(const std::string &line) { ventrix::Logging::debug(line); }

bool isTrainable(const SpeakerEmbedding &e, float minRatio) {
    // A NaN ratio compares false and so is never trainable.
    return e.nonOverlappedFrameRatio > minRatio; // NaN is not trainable
}

Eigen::Index dimensionOf(std::span<const std::vector<float>> vectors) {
    // The first vector fixes the dimension; packRows pads or cuts the others to it.
    return vectors.empty() ? 0 : static_cast<Eigen::Index>(vectors.front().size());
}

} // namespace

// Weights are speakers by vectors; each centroid is a weighted mean. Only the vectors that also
// have a weight column are used, and a row whose weights sum to 0 becomes a zero centroid.
RowMatrix softCentroids(const RowMatrix &weights, const RowMatrix &vectors) {
    if (weights.rows() == 0 || vectors.rows() == 0 || vectors.cols() == 0) return {};
    const Eigen::Index used = std::min(weights.cols(), vectors.rows());
    RowMatrix centroids = weights.leftCols(used) * vectors.topRows(used);
    for (Eigen::Index r = 0; r < weights.rows(); ++r) {
        const float total = weights.row(r).sum();
        if (total > 0)
            centroids.row(r) /= total;
        else
            centroids.row(r).setZero();
    }
    return centroids;
}

// Plain mean per label. Labels with no vectors keep a zero row, and vectors beyond the label count
// are ignored.
RowMatrix hardCentroids(const std::vector<int> &labels, const RowMatrix &vectors, int k) {
    if (vectors.rows() == 0 || vectors.cols() == 0 || k <= 0) return {};
    RowMatrix sums = RowMatrix::Zero(k, vectors.cols());
    Eigen::VectorXf counts = Eigen::VectorXf::Zero(k);
    const auto used = std::min<Eigen::Index>(static_cast<Eigen::Index>(labels.size()), vectors.rows());
    for (Eigen::Index i = 0; i < used; ++i) {
        const int label = labels[static_cast<size_t>(i)];
        if (label < 0 || label >= k) continue; // callers keep labels in range; never index outside
        sums.row(label) += vectors.row(i);
        counts[label] += 1.0f;
    }
    for (int c = 0; c < k; ++c)
        if (counts[c] >= 1) sums.row(c) /= counts[c];
    return sums;
}

// Distances in [0, 2] become scores 2 − d, so the largest score is the nearest centroid: [0.3,
// 0.1] gives [1.7, 1.9] and label 1. A vector whose original length differs from the centroid
// dimension gets equal scores and so label 0.
std::vector<int> assignToNearestCentroid(const RowMatrix &vectors, const std::vector<size_t> &lengths,
                                         const RowMatrix &centroids) {
    if (vectors.rows() == 0 || centroids.rows() == 0) return {};
    RowMatrix scores;
    if (vectors.cols() == centroids.cols()) {
        scores = cosineDistanceMatrix(vectors, centroids);
    } else {
        scores = RowMatrix::Ones(vectors.rows(), centroids.rows());
    }
    for (Eigen::Index i = 0; i < vectors.rows(); ++i)
        if (static_cast<size_t>(i) < lengths.size() && lengths[static_cast<size_t>(i)] != size_t(centroids.cols()))
            scores.row(i).setOnes();
    scores = (2.0f - scores.array()).matrix();
    return indexOfMax(scores, 1);
}

// Mean per label. The first kept embedding fixes a label's dimension, and later ones of another
// length are skipped. Negative labels and empty embeddings are skipped, as are non-trainable ones
// when the source is trainableOnly.
std::map<int, std::vector<float>> centroidEmbeddings(const std::vector<int> &labels,
                                                     std::span<const SpeakerEmbedding> embeddings,
                                                     SpeakerCentroidSource source, float minNonOverlappedRatio) {
    struct Sum {
        Eigen::VectorXf total;
        float count = 0;
    };
    std::map<int, Sum> sums;
    const size_t used = std::min(labels.size(), embeddings.size());
    for (size_t i = 0; i < used; ++i) {
        const int label = labels[i];
        const auto &e = embeddings[i];
        if (label < 0) continue;
        if (source == SpeakerCentroidSource::trainableOnly && !(e.nonOverlappedFrameRatio > minNonOverlappedRatio))
            continue;
        if (e.embedding.empty()) continue;
        const Eigen::Map<const Eigen::VectorXf> v(e.embedding.data(), static_cast<Eigen::Index>(e.embedding.size()));
        auto [it, inserted] = sums.try_emplace(label);
        if (inserted) {
            it->second.total = v;
            it->second.count = 1;
        } else if (it->second.total.size() == v.size()) {
            it->second.total += v;
            it->second.count += 1;
        }
    }
    std::map<int, std::vector<float>> result;
    for (auto &[label, sum] : sums) {
        // count is at least 1 here, since an entry starts with one embedding.
        sum.total /= sum.count;
        result.emplace(label, std::vector<float>(sum.total.data(), sum.total.data() + sum.total.size()));
    }
    return result;
}

SpeakerClusters clusterSpeakerEmbeddings(std::span<const SpeakerEmbedding> embeddings,
                                         const VBxClusteringParameters &parameters, std::span<const float> phi,
                                         std::stop_token stop) {
    // trainableRaw and trainablePlda stay index-aligned; a missing PLDA vector becomes an empty
    // one.
    std::vector<std::vector<float>> trainableRaw, trainablePlda, fullRaw;
    fullRaw.reserve(embeddings.size());
    for (const auto &e : embeddings) {
        if (isTrainable(e, parameters.minNonOverlappedRatio)) {
            trainableRaw.push_back(e.embedding);
            trainablePlda.push_back(e.pldaEmbedding.value_or(std::vector<float>{}));
        }
        fullRaw.push_back(e.embedding);
    }
    const RowMatrix trainable = packRows(trainableRaw, dimensionOf(trainableRaw));
    // Unit-length copy for agglomerative clustering and k-means; all-zero rows are left as they
    // are.
    RowMatrix normalised = trainable;
    for (Eigen::Index r = 0; r < normalised.rows(); ++r) {
        const float squares = normalised.row(r).squaredNorm();
        if (squares != 0) normalised.row(r) /= std::sqrt(squares);
    }

    // With fewer than two trainable embeddings there is one initial speaker.
    std::vector<int> ahcLabels{0};
    if (normalised.rows() >= 2)
        ahcLabels = flatClusterLabels(centroidLinkage(normalised, stop), parameters.distanceThreshold);

    logDebug("Calling vbx with " + std::to_string(trainablePlda.size()) + " embeddings");
    // The iteration count is clamped to [0, 2^20] to fit an int.
    VBxResult vbx = runVBx(ahcLabels, trainablePlda, phi, parameters.fa, parameters.fb,
                           static_cast<int>(std::clamp<int64_t>(parameters.maxIterations, 0, 1 << 20)),
                           parameters.initSmoothing, false, stop);

    // Only speakers whose prior is strictly above minSpeakerPrior are kept. If none pass, all
    // speakers are kept. Responsibilities are embeddings by speakers, so each kept column becomes
    // a weight row.
    std::vector<Eigen::Index> surviving;
    for (size_t s = 0; s < vbx.priors.size(); ++s)
        if (vbx.priors[s] > parameters.minSpeakerPrior) surviving.push_back(static_cast<Eigen::Index>(s));
    RowMatrix weights; // speakers by trainable embeddings
    if (vbx.responsibilities.size() > 0) {
        if (surviving.empty()) {
            weights = vbx.responsibilities.transpose();
        } else {
            weights.resize(static_cast<Eigen::Index>(surviving.size()), vbx.responsibilities.rows());
            for (size_t k = 0; k < surviving.size(); ++k)
                weights.row(static_cast<Eigen::Index>(k)) = vbx.responsibilities.col(surviving[k]).transpose();
        }
    }
    // Axis 0 gives, per embedding, the speaker of highest weight; the agglomerative labels are
    // used when VBx gave no responsibilities.
    const std::vector<int> trainableLabels = weights.size() == 0 ? ahcLabels : indexOfMax(weights, 0);

    RowMatrix centroids = softCentroids(weights, trainable);
    logDebug("VBx clustering completed with " + std::to_string(centroids.rows()) + " speakers");

    // A count of zero or less cannot be met; it is treated as no request.
    const auto requested = parameters.numberOfSpeakers;
    // Runs only for a request of at least 1 that differs from the VBx count. k-means uses fixed
    // iterations, restarts and seed, so it is repeatable; it clusters the normalised rows but
    // averages the raw ones.
    if (requested && *requested >= 1 && *requested != centroids.rows()) {
        const int k = static_cast<int>(std::min<int64_t>(*requested, 1 << 20));
        logDebug("K-Means correction: VBx gave " + std::to_string(centroids.rows()) + " speakers, requested " +
                 std::to_string(*requested));
        const auto kMeans = kMeansLabels(normalised, k, 300, 3, 42, stop);
        centroids = hardCentroids(kMeans, trainable, k);
    }

    // Every embedding is packed, and the original lengths let assignToNearestCentroid flatten the
    // scores of vectors that were cut or padded.
    const Eigen::Index fullDimension = dimensionOf(fullRaw);
    const RowMatrix full = packRows(fullRaw, fullDimension);
    std::vector<size_t> lengths;
    lengths.reserve(fullRaw.size());
    for (const auto &v : fullRaw) lengths.push_back(v.size());

    std::vector<int> finalLabels;
    if (centroids.rows() > 0) {
        finalLabels = assignToNearestCentroid(full, lengths, centroids);
        logDebug("Cluster reassignment completed");
    } else {
        // Without centroids, the highest trainable label plus one sets how many mean centroids are
        // rebuilt.
        const int k = trainableLabels.empty() ? 0 : *std::max_element(trainableLabels.begin(), trainableLabels.end()) + 1;
        const RowMatrix fallback = k >= 1 ? hardCentroids(trainableLabels, trainable, k) : RowMatrix();
        if (fallback.rows() > 0) {
            finalLabels = assignToNearestCentroid(full, lengths, fallback);
            logDebug("Cluster reassignment from AHC fallback completed");
        } else {
            finalLabels.assign(embeddings.size(), 0);
            logDebug("No trainable embeddings; assigning all to cluster 0");
        }
    }
    // Guarantees one label per input embedding, with 0 for any missing entry.
    if (finalLabels.size() != embeddings.size()) finalLabels.resize(embeddings.size(), 0);

    return {finalLabels, centroidEmbeddings(finalLabels, embeddings, parameters.centroidSource,
                                            parameters.minNonOverlappedRatio)};
}

} // namespace voxtrel
