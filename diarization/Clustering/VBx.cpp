/*
 * Runs VBx clustering: runVBx checks its input, turns the labels into a smoothed responsibility
 * matrix, scales the PLDA vectors by the square roots of phi, and then alternates speaker
 * posteriors (invL, alpha), per-vector responsibilities and priors until the lower bound stops
 * rising. vbxLogLikelihoods supplies each iteration's vectors-by-speakers log-likelihood from
 * those posteriors, and the stop token is checked at the start of every iteration.
 */
#include "diarization/Clustering/VBx.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/Logging.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace voxtrel {

namespace {
constexpr float logTwoPi = 1.837877f;
}

RowMatrix vbxLogLikelihoods(float fa, const RowMatrix &rho, const RowMatrix &invL, const RowMatrix &alpha,
                            const Eigen::VectorXf &phi, const Eigen::VectorXf &g) {
    // Per vector and speaker: rho·alpha, minus half of (invL + alpha²)·phi for that speaker, plus
    // the vector's g, all scaled by fa.
    RowMatrix result = rho * alpha.transpose();
    const Eigen::VectorXf speakerTerm = ((invL.array() + alpha.array().square()).matrix() * phi) * 0.5f;
    result.rowwise() -= speakerTerm.transpose();
    result.colwise() += g;
    result *= fa;
    return result;
}

VBxResult runVBx(const std::vector<int> &labels, std::span<const std::vector<float>> vectors,
                 std::span<const float> phiValues, float fa, float fb, int maxIterations, float initSmoothing,
                 bool diagnostics, std::stop_token stop) {
    const auto t = static_cast<Eigen::Index>(vectors.size());
    // An empty input, a label count that differs from the vector count, or a phi of the wrong
    // length gives an empty VBxResult.
    if (t == 0 || static_cast<Eigen::Index>(vectors.front().size()) != vbxDimension ||
        labels.size() != vectors.size() || static_cast<Eigen::Index>(phiValues.size()) != vbxDimension)
        return {};

    // Speakers are 0..largest label, so labels {0, 2, -1} give three columns with column 1
    // starting empty; if every label is negative there is no speaker and the result is empty.
    const int speakers = std::max(0, *std::max_element(labels.begin(), labels.end()) + 1);
    if (speakers == 0) return {};
    RowMatrix gamma = RowMatrix::Zero(t, speakers);
    for (Eigen::Index i = 0; i < t; ++i)
        if (labels[static_cast<size_t>(i)] >= 0) gamma(i, labels[static_cast<size_t>(i)]) = 1.0f;
    // A negative smoothing keeps the one-hot start; otherwise each row's 1 becomes the scale
    // before the row softmax, e.g. 7 with three speakers leaves the labelled one about e^7/(e^7+2)
    // ≈ 0.998.
    if (initSmoothing >= 0) {
        gamma *= initSmoothing;
        rowSoftmax(gamma);
    }
    std::vector<float> pi(static_cast<size_t>(speakers), 1.0f / static_cast<float>(speakers));

    const Eigen::Map<const Eigen::VectorXf> phi(phiValues.data(), vbxDimension);
    const Eigen::VectorXf phiVector = phi;
    const Eigen::RowVectorXf scale = phi.cwiseSqrt().transpose();
    const RowMatrix x = packRows(vectors, vbxDimension);
    Eigen::VectorXf g(t);
    for (Eigen::Index i = 0; i < t; ++i) {
        const auto &v = vectors[static_cast<size_t>(i)];
        const float squares =
            Eigen::Map<const Eigen::VectorXf>(v.data(), static_cast<Eigen::Index>(v.size())).squaredNorm();
        // g is each vector's log density under a standard normal over the full dimension, from the
        // raw squared norm.
        g[i] = -0.5f * (squares + static_cast<float>(vbxDimension) * logTwoPi);
    }
    const RowMatrix rho = x.array().rowwise() * scale.array();

    // Zero or negative iterations return the starting responsibilities and uniform priors with no
    // lower bounds.
    if (maxIterations == 0) return {gamma, pi, {}};

    const float ratio = fa / fb;
    RowMatrix invL(speakers, vbxDimension), alpha(speakers, vbxDimension);
    Eigen::RowVectorXf logPi(speakers), row(speakers);
    std::vector<float> lowerBounds;
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        ventrix::throwIfCancelled(stop);
        const Eigen::RowVectorXf counts = gamma.colwise().sum();
        for (int s = 0; s < speakers; ++s)
            invL.row(s) = ((phi.transpose().array() * (ratio * counts[s])) + 1.0f).inverse();
        const RowMatrix a = gamma.transpose() * rho;
        // alpha is the responsibility-weighted sum of rho, scaled by fa/fb and by invL.
        alpha = (invL.array() * a.array()) * ratio;
        const RowMatrix logP = vbxLogLikelihoods(fa, rho, invL, alpha, phiVector, g);
        for (int s = 0; s < speakers; ++s) {
            const float p = pi[static_cast<size_t>(s)];
            // The 1e-8 offset keeps the log finite for a prior that has fallen to zero.
            logPi[s] = p <= -1e-8f ? -std::numeric_limits<float>::infinity() : std::log(p + 1e-8f);
        }
        float dataTerm = 0;
        for (Eigen::Index i = 0; i < t; ++i) {
            row = logP.row(i) + logPi;
            // evidence is the log of this vector's summed speaker likelihoods; its sum over
            // vectors is the data part of the lower bound.
            const float evidence = logSumExp(std::span<const float>(row.data(), static_cast<size_t>(speakers)));
            dataTerm += evidence;
            row.array() -= evidence;
            // Subtracting the row maximum keeps the largest exp at 1, so the sum cannot overflow;
            // a sum that is zero or not finite falls back to equal responsibilities.
            row.array() = (row.array() - row.maxCoeff()).exp();
            const float total = row.sum();
            if (total == 0 || !std::isfinite(total))
                gamma.row(i).setConstant(1.0f / static_cast<float>(speakers));
            else
                gamma.row(i) = row / total;
        }
        const Eigen::RowVectorXf mass = gamma.colwise().sum();
        const float totalMass = mass.sum();
        // Every responsibility row sums to 1, so totalMass equals the vector count and each prior
        // is that speaker's share of it.
        for (int s = 0; s < speakers; ++s) pi[static_cast<size_t>(s)] = mass[s] / totalMass;

        float regularisation = 0;
        for (int s = 0; s < speakers; ++s)
            for (Eigen::Index d = 0; d < vbxDimension; ++d) {
                const float v = invL(s, d);
                // Entries of invL that are not positive are skipped, since their log is undefined.
                if (v > 0) regularisation += (std::log(v) - v) - alpha(s, d) * alpha(s, d) + 1.0f;
            }
        const float elbo = dataTerm + (fb * 0.5f) * regularisation;
        lowerBounds.push_back(elbo);
        // The first bound has nothing to compare with; later ones stop once the gain is under
        // 1e-4, and a drop is logged only when diagnostics is set.
        if (iteration > 0) {
            const float gain = elbo - lowerBounds[lowerBounds.size() - 2];
            if (gain < 1e-4f) {
                if (gain < 0 && diagnostics) ventrix::Logging::error("[VBx] Value of auxiliary function has decreased!");
                break;
            }
        }
    }
    return {gamma, pi, std::move(lowerBounds)};
}

} // namespace voxtrel
