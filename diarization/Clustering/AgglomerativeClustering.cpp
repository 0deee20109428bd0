/*
 * Computes pairwise Euclidean distances, builds a centroid-linkage merge tree over row vectors,
 * and cuts that tree into flat labels. centroidLinkage keeps a condensed distance matrix that it
 * overwrites in place as clusters merge. Beside it, each slot stores its nearest active slot above
 * it, and a NearestNeighbourHeap is keyed by those distances. Each step takes the heap top,
 * refreshes stale keys lazily, records a linkage row, and rewrites the distances to the merged
 * cluster. flatClusterLabels replays those rows in order with a parent array up to a threshold.
 */
#include "diarization/Clustering/AgglomerativeClustering.h"

#include "VentrixCore/Core/Cancellation.h"
#include "diarization/Clustering/NearestNeighbourHeap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace voxtrel {

namespace {

/// The condensed distance matrix with symmetric access.
class CondensedMatrix {
public:
    // All pairwise distances are computed here, up front, so a stop during construction already
    // ends the clustering.
    CondensedMatrix(const RowMatrix &points, const std::stop_token &stop)
        : count_(static_cast<int64_t>(points.rows())), values_(condensedDistances(points, stop)) {}

    // Pair (a, b) is stored in the row-major upper triangle, so the argument order does not
    // matter. For example, with count_ = 4 the order is (0,1)…(2,3), and (1,3) maps to 4 - 1 + 1 =
    // 4. The reference lets callers overwrite a distance.
    float &at(int64_t a, int64_t b) {
        if (a > b) std::swap(a, b);
        return values_[static_cast<size_t>(count_ * a - a * (a + 1) / 2 + (b - a - 1))];
    }

private:
    // Number of points, the n of the index formula.
    int64_t count_;
    std::vector<float> values_;
};

} // namespace

// Fills pairs in i-ascending, then j-ascending order, which is exactly the layout
// CondensedMatrix::at reads.
std::vector<float> condensedDistances(const RowMatrix &points, std::stop_token stop) {
    const Eigen::Index n = points.rows();
    std::vector<float> result;
    if (n < 2) return result;
    // n(n-1)/2 pairs: 4 points give 6 distances.
    result.resize(static_cast<size_t>(n * (n - 1) / 2));
    // Pairs of contiguous rows: each distance is one vectorised pass over two rows.
    const Eigen::Index d = points.cols();
    size_t out = 0;
    for (Eigen::Index i = 0; i + 1 < n; ++i) {
        // Cancellation is checked once per outer row, not per pair.
        ventrix::throwIfCancelled(stop);
        // Mapping row i at data() + i*d is valid only because RowMatrix is row-major.
        const Eigen::Map<const Eigen::VectorXf> a(points.data() + i * d, d);
        for (Eigen::Index j = i + 1; j < n; ++j) {
            const Eigen::Map<const Eigen::VectorXf> b(points.data() + j * d, d);
            result[out++] = std::sqrt((a - b).squaredNorm());
        }
    }
    return result;
}

std::vector<LinkageRow> centroidLinkage(const RowMatrix &points, std::stop_token stop) {
    const int n = static_cast<int>(points.rows());
    std::vector<LinkageRow> linkage;
    if (n < 2) return linkage;
    linkage.reserve(static_cast<size_t>(n - 1));

    CondensedMatrix distance(points, stop);
    // A size of 0 marks a slot whose cluster merged away; such slots are skipped everywhere below.
    std::vector<int> size(static_cast<size_t>(n), 1);
    // Public cluster id held by each slot: point k starts as k, and the merge at step s gets n +
    // s.
    std::vector<int> id(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) id[static_cast<size_t>(k)] = k;
    // Only slots 0..n-2 have a row, because neighbours are searched above the slot; each pair is
    // owned by its lower slot.
    std::vector<int> neighbour(static_cast<size_t>(n - 1), 0);
    std::vector<float> minDistance(static_cast<size_t>(n - 1), std::numeric_limits<float>::infinity());

    // Strict < keeps the first minimum. The best < 0 test still accepts a first candidate whose
    // distance is NaN, so any slot with an active slot above gets a neighbour. Otherwise the
    // result is -1 with distance infinity.
    auto nearestActiveAbove = [&](int i) {
        int best = -1;
        float bestDistance = std::numeric_limits<float>::infinity();
        for (int j = i + 1; j < n; ++j) {
            if (size[static_cast<size_t>(j)] == 0) continue;
            const float d = distance.at(i, j);
            if (best < 0 || d < bestDistance) {
                best = j;
                bestDistance = d;
            }
        }
        neighbour[static_cast<size_t>(i)] = best;
        minDistance[static_cast<size_t>(i)] = bestDistance;
    };
    for (int i = 0; i < n - 1; ++i) nearestActiveAbove(i);
    // The heap holds one entry per slot 0..n-2, keyed by its current nearest-neighbour distance.
    NearestNeighbourHeap heap(minDistance);
    // A key is current while it still equals the distance to the recorded neighbour. A NaN
    // distance (from a point that is not finite) equals nothing, not even itself: it is matched by
    // kind, so that a recomputed entry counts as current and the search below always ends.
    auto isCurrent = [&](int i, float key) {
        const float d = distance.at(i, neighbour[static_cast<size_t>(i)]);
        return key == d || (std::isnan(key) && std::isnan(d));
    };

    // Exactly n-1 merges, one linkage row each.
    for (int step = 0; step < n - 1; ++step) {
        ventrix::throwIfCancelled(stop);
        // Keys go stale when a neighbour merges away; revalidate lazily at the top only. Every
        // look either finds a current entry or makes one entry current, so this ends.
        int i = 0;
        float key = 0;
        for (;;) {
            i = heap.top().index;
            key = heap.top().key;
            if (isCurrent(i, key)) break;
            // A stale top is recomputed against current distances and re-keyed, and the loop looks
            // at the top again.
            nearestActiveAbove(i);
            heap.updateKey(i, minDistance[static_cast<size_t>(i)]);
        }
        // j > i always, since neighbours are taken from above.
        const int j = neighbour[static_cast<size_t>(i)];
        // Slot i leaves the heap for good; the merged cluster lives on in slot j.
        heap.removeTop();

        const int sizeI = size[static_cast<size_t>(i)];
        const int sizeJ = size[static_cast<size_t>(j)];
        const int merged = sizeI + sizeJ;
        const int idI = id[static_cast<size_t>(i)], idJ = id[static_cast<size_t>(j)];
        // Row layout is [smaller id, larger id, merge distance, merged size].
        linkage.push_back({static_cast<float>(std::min(idI, idJ)), static_cast<float>(std::max(idI, idJ)), key,
                           static_cast<float>(merged)});
        size[static_cast<size_t>(j)] = merged;
        size[static_cast<size_t>(i)] = 0;
        id[static_cast<size_t>(j)] = n + step;

        // Read before the loop; pair (i, j) is never rewritten there because k == j is skipped and
        // slot i is now inactive.
        const float dij = distance.at(i, j);
        const float fi = static_cast<float>(sizeI), fj = static_cast<float>(sizeJ), fm = static_cast<float>(merged);
        for (int k = 0; k < n; ++k) {
            if (k == j || size[static_cast<size_t>(k)] == 0) continue;
            const float dik = distance.at(i, k);
            const float djk = distance.at(j, k);
            // Rounding can push the centroid distance of near-identical clusters slightly below
            // zero; clamp so no NaN enters the heap.
            const float squared = ((dik * dik * fi + djk * djk * fj) - fi * fj * dij * dij / fm) / fm;
            const float updated = std::sqrt(std::max(squared, 0.0f));
            // Pair (k, j) now means the distance from k to the merged cluster.
            distance.at(k, j) = updated;
            // Rows that pointed at the vanished slot i are redirected to j with their old key.
            // isCurrent then detects whether that key still matches.
            if (k < i && neighbour[static_cast<size_t>(k)] == i) neighbour[static_cast<size_t>(k)] = j;
            // A shorter distance is applied eagerly. Only k < j is checked, because only then does
            // row k own pair (k, j).
            if (k < j && updated < minDistance[static_cast<size_t>(k)]) {
                neighbour[static_cast<size_t>(k)] = j;
                minDistance[static_cast<size_t>(k)] = updated;
                heap.updateKey(k, updated);
            }
        }
        // The distances above j changed, so j's own row is rebuilt. The last slot has no row.
        if (j < n - 1) {
            nearestActiveAbove(j);
            heap.updateKey(j, minDistance[static_cast<size_t>(j)]);
        }
    }
    return linkage;
}

// With no linkage there is one point, labelled 0. The n points plus n-1 merged nodes form the 2n-1
// parent entries.
std::vector<int> flatClusterLabels(const std::vector<LinkageRow> &linkage, float threshold) {
    if (linkage.empty()) return {0};
    const int n = static_cast<int>(linkage.size()) + 1;
    std::vector<int> parent(static_cast<size_t>(2 * n - 1));
    for (size_t k = 0; k < parent.size(); ++k) parent[k] = static_cast<int>(k);
    auto root = [&](int x) {
        while (parent[static_cast<size_t>(x)] != x) x = parent[static_cast<size_t>(x)];
        return x;
    };
    for (size_t k = 0; k < linkage.size(); ++k) {
        const auto &row = linkage[k];
        // Stops at the first row above the threshold, so later rows are not applied even if their
        // distance is lower. A NaN distance does not compare greater and is applied.
        if (row[2] > threshold) break;
        const int merged = n + static_cast<int>(k);
        const int a = root(static_cast<int>(row[0]));
        const int b = root(static_cast<int>(row[1]));
        // Both current roots are hung under the node this row created, which joins their points.
        parent[static_cast<size_t>(a)] = merged;
        parent[static_cast<size_t>(b)] = merged;
        parent[static_cast<size_t>(merged)] = merged;
    }
    std::vector<int> labels(static_cast<size_t>(n));
    std::unordered_map<int, int> labelOfRoot;
    for (int p = 0; p < n; ++p) {
        const int r = root(p);
        // The new label is the number of roots seen before, so roots A, B, A, C for points 0..3
        // give labels 0, 1, 0, 2.
        auto [it, inserted] = labelOfRoot.try_emplace(r, static_cast<int>(labelOfRoot.size()));
        labels[static_cast<size_t>(p)] = it->second;
    }
    return labels;
}

} // namespace voxtrel
