#pragma once

#include <Eigen/Core>

#include <span>
#include <vector>

namespace voxtrel {

/// Matrices of the clustering code: one row per vector, rows contiguous.
using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

/// True when every value is a finite number (no NaN, no infinity).
bool allFinite(std::span<const float> values);

/// Softmax of a vector; the largest entry is subtracted first so large scores do not overflow.
std::vector<float> softmax(std::span<const float> values);

/// Softmax of every row, in place.
void rowSoftmax(RowMatrix &matrix);

/// log(sum(exp(x))), stable for large entries; minus infinity for an empty vector.
float logSumExp(std::span<const float> values);

/// 1 - cosine similarity, limited to [0, 2]; exactly 1 when either vector is empty or all zero,
/// or when the lengths differ, so that a vector without direction is equally far from everything.
float cosineDistance(std::span<const float> a, std::span<const float> b);

/// cosineDistance of every row of `a` to every row of `b` (rows of `a` by rows of `b`).
RowMatrix cosineDistanceMatrix(const RowMatrix &a, const RowMatrix &b);

/// With axis 0 the row index of the largest value in each column, otherwise the column index of
/// the largest value in each row; the first maximum wins. Empty for an empty matrix.
std::vector<int> indexOfMax(const RowMatrix &matrix, int axis);

/// Copies ragged vectors into a matrix of `columns` columns: longer vectors are cut, shorter ones
/// padded with zeros. Used where the vectors of one list are known to share a dimension.
RowMatrix packRows(std::span<const std::vector<float>> vectors, Eigen::Index columns);

} // namespace voxtrel
