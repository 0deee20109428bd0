#pragma once

#include <cmath>
#include <random>
#include <vector>

namespace voxtrel::testing {

/// Across-class variances of a PLDA space: 128 descending values with the known head and tail of
/// the table the PLDA projector carries, and a geometric fill in between.
inline std::vector<float> plda128Phi() {
    std::vector<float> phi = {25.8823833f, 10.6465473f, 7.09749651f, 5.70842123f,
                              5.27071857f, 4.99630213f, 4.25741577f, 4.07776308f};
    const std::vector<float> tail = {0.604880393f, 0.601456583f, 0.584011018f, 0.56960535f};
    const double from = 4.07776308, to = 0.604880393;
    const int gap = 128 - 8 - 4;
    for (int i = 1; i <= gap; ++i) phi.push_back(static_cast<float>(from * std::pow(to / from, i / double(gap + 1))));
    phi.insert(phi.end(), tail.begin(), tail.end());
    return phi;
}

/// Vectors drawn from the VBx model: each speaker's mean ~ N(0, phi), each vector ~ N(mean, I).
struct SyntheticSpeakers {
    std::vector<std::vector<float>> vectors;
    std::vector<int> speakerOf;
    std::vector<std::vector<float>> means;

    SyntheticSpeakers(int speakers, int perSpeaker, unsigned seed, const std::vector<float> &phi,
                      float noise = 1.0f) {
        std::mt19937 random(seed);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        for (int s = 0; s < speakers; ++s) {
            std::vector<float> mean(phi.size());
            for (size_t d = 0; d < phi.size(); ++d) mean[d] = std::sqrt(phi[d]) * normal(random);
            means.push_back(mean);
        }
        // Interleave the speakers so that order does not encode the answer.
        for (int i = 0; i < perSpeaker; ++i)
            for (int s = 0; s < speakers; ++s) {
                std::vector<float> v(phi.size());
                for (size_t d = 0; d < phi.size(); ++d) v[d] = means[s][d] + noise * normal(random);
                vectors.push_back(std::move(v));
                speakerOf.push_back(s);
            }
    }
};

/// True when two labelings describe the same partition (labels may be numbered differently).
inline bool samePartition(const std::vector<int> &a, const std::vector<int> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = i + 1; j < a.size(); ++j)
            if ((a[i] == a[j]) != (b[i] == b[j])) return false;
    return true;
}

} // namespace voxtrel::testing
