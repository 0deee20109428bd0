/*
 * Numeric helpers over float spans and row-major Eigen matrices: finiteness checks, max-shifted
 * softmax and log-sum-exp, cosine distances, argmax, and packing ragged vectors into rows. The
 * scalar and matrix cosine functions both end in cosineFromSums, so they share values and edge
 * cases.
 */
#include "diarization/Clustering/ClusteringMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace voxtrel {

bool allFinite(std::span<const float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Each entry minus the maximum is exponentiated, then divided by the sum. For example, [0, ln 3]
// gives 1/3 and 1, which normalise to 0.25 and 0.75.
std::vector<float> softmax(std::span<const float> values) {
    std::vector<float> result(values.begin(), values.end());
    if (result.empty()) return result;
    Eigen::Map<Eigen::VectorXf> row(result.data(), static_cast<Eigen::Index>(result.size()));
    row.array() = (row.array() - row.maxCoeff()).exp();
    row /= row.sum();
    return result;
}

void rowSoftmax(RowMatrix &matrix) {
    // Rows with no columns are skipped, because Eigen's maxCoeff needs at least one coefficient.
    if (matrix.cols() == 0) return;
    for (Eigen::Index r = 0; r < matrix.rows(); ++r) {
        auto row = matrix.row(r);
        row.array() = (row.array() - row.maxCoeff()).exp();
        row /= row.sum();
    }
}

// Shifting by the largest entry keeps exp in range: [0, 0] gives 0 + log 2.
float logSumExp(std::span<const float> values) {
    if (values.empty()) return -std::numeric_limits<float>::infinity();
    Eigen::Map<const Eigen::VectorXf> row(values.data(), static_cast<Eigen::Index>(values.size()));
    const float largest = row.maxCoeff();
    // All entries minus infinity: the sum is zero, and subtracting the maximum would give NaN.
    if (std::isinf(largest) && largest < 0) return largest;
    return largest + std::log((row.array() - largest).exp().sum());
}

namespace {

float cosineFromSums(float dot, float squaresA, float squaresB) {
    // The negated test also catches NaN sums, so a zero or NaN norm gives distance 1.
    if (!(squaresA > 0.0f) || !(squaresB > 0.0f)) return 1.0f;
    const float distance = 1.0f - dot / (std::sqrt(squaresA) * std::sqrt(squaresB));
    // Clamped because rounding can push nearly parallel or opposite vectors just outside [0, 2].
    return std::max(std::min(distance, 2.0f), 0.0f);
}

} // namespace

float cosineDistance(std::span<const float> a, std::span<const float> b) {
    if (a.empty() || b.empty() || a.size() != b.size()) return 1.0f;
    const auto n = static_cast<Eigen::Index>(a.size());
    Eigen::Map<const Eigen::VectorXf> va(a.data(), n), vb(b.data(), n);
    return cosineFromSums(va.dot(vb), va.squaredNorm(), vb.squaredNorm());
}

// An empty side gives a 0×0 matrix; zero or mismatched column counts give all ones, matching
// cosineDistance.
RowMatrix cosineDistanceMatrix(const RowMatrix &a, const RowMatrix &b) {
    if (a.rows() == 0 || b.rows() == 0) return {};
    RowMatrix result(a.rows(), b.rows());
    if (a.cols() == 0 || a.cols() != b.cols()) {
        result.setOnes();
        return result;
    }
    // All dot products come from one matrix product, and the norms from row-wise sums, before the
    // per-pair finish.
    const RowMatrix dots = a * b.transpose();
    const Eigen::VectorXf squaresA = a.rowwise().squaredNorm();
    const Eigen::VectorXf squaresB = b.rowwise().squaredNorm();
    for (Eigen::Index i = 0; i < a.rows(); ++i)
        for (Eigen::Index j = 0; j < b.rows(); ++j)
            result(i, j) = cosineFromSums(dots(i, j), squaresA[i], squaresB[j]);
    return result;
}

// Strict > keeps the first maximum on ties.
std::vector<int> indexOfMax(const RowMatrix &matrix, int axis) {
    if (matrix.rows() == 0 || matrix.cols() == 0) return {};
    std::vector<int> result;
    if (axis == 0) {
        result.resize(static_cast<size_t>(matrix.cols()));
        for (Eigen::Index c = 0; c < matrix.cols(); ++c) {
            Eigen::Index best = 0;
            for (Eigen::Index r = 1; r < matrix.rows(); ++r)
                if (matrix(r, c) > matrix(best, c)) best = r;
            result[static_cast<size_t>(c)] = static_cast<int>(best);
        }
    } else {
        result.resize(static_cast<size_t>(matrix.rows()));
        for (Eigen::Index r = 0; r < matrix.rows(); ++r) {
            Eigen::Index best = 0;
            for (Eigen::Index c = 1; c < matrix.cols(); ++c)
                if (matrix(r, c) > matrix(r, best)) best = c;
            result[static_cast<size_t>(r)] = static_cast<int>(best);
        }
    }
    return result;
}

// Zero initialisation supplies the padding; only the shared head of each vector is copied.
RowMatrix packRows(std::span<const std::vector<float>> vectors, Eigen::Index columns) {
    RowMatrix result = RowMatrix::Zero(static_cast<Eigen::Index>(vectors.size()), columns);
    for (size_t i = 0; i < vectors.size(); ++i) {
        const auto count = std::min<Eigen::Index>(columns, static_cast<Eigen::Index>(vectors[i].size()));
        if (count > 0)
            result.row(static_cast<Eigen::Index>(i)).head(count) =
                Eigen::Map<const Eigen::RowVectorXf>(vectors[i].data(), count);
    }
    return result;
}

} // namespace voxtrel
