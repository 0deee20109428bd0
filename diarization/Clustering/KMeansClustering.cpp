/*
 * Clusters row vectors with k-means: seeding picks centroids in proportion to the squared distance
 * to the nearest centroid chosen so far, then Lloyd steps alternate labelling and mean updates.
 * labelPoints serves both the iterations and the final scoring through assignToCentroids. Each
 * restart uses its own SplitMix64 seeded from seed plus the restart number, and the labels of the
 * restart with least inertia are returned.
 */
#include "diarization/Clustering/KMeansClustering.h"

#include "VentrixCore/Core/Cancellation.h"
#include "diarization/Clustering/SplitMix64.h"

#include <cmath>
#include <limits>

namespace voxtrel {

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

/// Labels every point with its nearest centroid into `labels`; returns the summed distance.
float labelPoints(const RowMatrix &centroids, const RowMatrix &points, std::vector<int> &labels) {
    // Squared Euclidean distance; strict < gives ties to the lower centroid index. The result is
    // the summed squared distance.
    float inertia = 0;
    for (Eigen::Index p = 0; p < points.rows(); ++p) {
        int best = 0;
        float bestDistance = infinity;
        for (Eigen::Index c = 0; c < centroids.rows(); ++c) {
            const float d = (points.row(p) - centroids.row(c)).squaredNorm();
            if (d < bestDistance) {
                bestDistance = d;
                best = static_cast<int>(c);
            }
        }
        labels[static_cast<size_t>(p)] = best;
        inertia += bestDistance;
    }
    return inertia;
}

// The first centroid is drawn uniformly. nearest then holds each point's squared distance to its
// closest chosen centroid, and it is updated only against the centroid added last.
RowMatrix seedCentroids(const RowMatrix &points, int k, SplitMix64 &random) {
    const auto n = points.rows();
    RowMatrix centroids(k, points.cols());
    centroids.row(0) = points.row(static_cast<Eigen::Index>(random.nextIndex(static_cast<uint64_t>(n))));
    Eigen::VectorXf nearest = Eigen::VectorXf::Constant(n, infinity);
    for (int chosen = 1; chosen < k; ++chosen) {
        float total = 0;
        for (Eigen::Index p = 0; p < n; ++p) {
            nearest[p] = std::min(nearest[p], (points.row(p) - centroids.row(chosen - 1)).squaredNorm());
            total += nearest[p];
        }
        Eigen::Index pick = chosen % n;
        // Only a finite total is a range to draw from: distances that overflow (or are not numbers)
        // fall back to the next point in order.
        if (total > 0 && std::isfinite(total)) {
            // Inverts the running sum. For example, nearest [1, 3, 0] gives total 4; u = 2.5
            // reaches running 4 at point 1. The default n - 1 covers rounding where running never
            // reaches u.
            const float u = random.nextFloat(0.0f, total);
            pick = n - 1;
            float running = 0;
            for (Eigen::Index p = 0; p < n; ++p) {
                running += nearest[p];
                if (running >= u) {
                    pick = p;
                    break;
                }
            }
        }
        centroids.row(chosen) = points.row(pick);
    }
    return centroids;
}

} // namespace

// With no centroids every label is 0, and inertia is infinity when there are points, 0 otherwise.
CentroidAssignment assignToCentroids(const RowMatrix &centroids, const RowMatrix &points) {
    CentroidAssignment result;
    result.labels.assign(static_cast<size_t>(points.rows()), 0);
    if (centroids.rows() == 0) {
        result.inertia = points.rows() > 0 ? infinity : 0.0f;
        return result;
    }
    result.inertia = labelPoints(centroids, points, result.labels);
    return result;
}

std::vector<int> kMeansLabels(const RowMatrix &points, int k, int maxIterations, int restarts, uint64_t seed,
                              std::stop_token stop) {
    const auto n = static_cast<int>(points.rows());
    // For no points or no columns the result is empty; for k < 1, k = 1 or a single point,
    // everything gets label 0; for k ≥ n, each point gets its own label.
    if (n == 0 || points.cols() == 0) return {};
    if (k < 1 || std::min(n, k) == 1) return std::vector<int>(static_cast<size_t>(n), 0);
    if (k >= n) {
        std::vector<int> own(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) own[static_cast<size_t>(i)] = i;
        return own;
    }
    std::vector<int> best(static_cast<size_t>(n), 0);
    float bestInertia = infinity;
    std::vector<int> labels(static_cast<size_t>(n)), previous(static_cast<size_t>(n));
    RowMatrix sums(k, points.cols());
    Eigen::VectorXf counts(k);
    for (int restart = 0; restart < restarts; ++restart) {
        ventrix::throwIfCancelled(stop);
        SplitMix64 random(seed + static_cast<uint64_t>(restart));
        RowMatrix centroids = seedCentroids(points, k, random);
        // Labels are compared with the previous iteration, and the loop stops as soon as they
        // repeat.
        std::fill(previous.begin(), previous.end(), 0);
        for (int iteration = 0; iteration < maxIterations; ++iteration) {
            ventrix::throwIfCancelled(stop);
            labelPoints(centroids, points, labels);
            if (labels == previous) break;
            sums.setZero();
            counts.setZero();
            for (int p = 0; p < n; ++p) {
                const int label = labels[static_cast<size_t>(p)];
                sums.row(label) += points.row(p);
                counts[label] += 1.0f;
            }
            for (int c = 0; c < k; ++c)
                if (counts[c] > 0) centroids.row(c) = sums.row(c) * (1.0f / counts[c]);
            // The swap turns this iteration's labels into previous; labels is fully overwritten on
            // the next pass.
            previous.swap(labels);
        }
        // The result is rescored against the last centroids, since the loop can end right after a
        // mean update.
        const CentroidAssignment final = assignToCentroids(centroids, points);
        // Strict < lets the earlier restart win ties.
        if (final.inertia < bestInertia) {
            bestInertia = final.inertia;
            best = final.labels;
        }
    }
    return best;
}

} // namespace voxtrel
