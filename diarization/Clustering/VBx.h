#pragma once

#include "diarization/Clustering/ClusteringMath.h"

#include <span>
#include <stop_token>
#include <vector>

namespace voxtrel {

/// Dimension of the PLDA space that VBx works in.
inline constexpr Eigen::Index vbxDimension = 128;

/// Soft speaker responsibilities (one row per vector, one column per speaker) and speaker priors;
/// both empty when VBx could not run on its input.
struct VBxResult {
    RowMatrix responsibilities;
    std::vector<float> priors;
    /// The lower bound (ELBO) of every iteration performed, in order; its length is the number of
    /// iterations, which the stopping rule decides.
    std::vector<float> lowerBounds;
};

/// Variational-Bayes clustering of PLDA vectors over a model with zero-mean speakers, across-class
/// variances `phi` (one per PLDA dimension) and identity within-class covariance, started from
/// `labels` (negative: no speaker). Stops after `maxIterations` or once the lower bound gains
/// less than 1e-4. A stop on `stop` ends it with ventrix::CancellationError.
VBxResult runVBx(const std::vector<int> &labels, std::span<const std::vector<float>> vectors,
                 std::span<const float> phi, float fa, float fb, int maxIterations, float initSmoothing,
                 bool diagnostics, std::stop_token stop = {});

/// The per-vector, per-speaker log-likelihood term of one VBx iteration (vectors by speakers).
RowMatrix vbxLogLikelihoods(float fa, const RowMatrix &rho, const RowMatrix &invL, const RowMatrix &alpha,
                            const Eigen::VectorXf &phi, const Eigen::VectorXf &g);

} // namespace voxtrel
