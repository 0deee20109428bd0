/*
 * Checks the numeric building blocks of clustering against worked cases and independent reference
 * code. SplitMix64 is pinned to fixed outputs and ranges. Centroid linkage is compared with a
 * plain double-precision search, and flatClusterLabels with hand-traced cuts. K-means seeding is
 * rebuilt step by step in the test and must match label for label. VBx is checked on input shapes,
 * stopping, smoothing of the start labels and merging of an oversplit start. The last tests feed
 * NaN, infinity and overflowing values through these steps, and then a pre-stopped token.
 */
#include "VentrixCore/Core/Cancellation.h"
#include "diarization/Clustering/AgglomerativeClustering.h"
#include "diarization/Clustering/ClusteringMath.h"
#include "diarization/Clustering/KMeansClustering.h"
#include "diarization/Clustering/SplitMix64.h"
#include "diarization/Clustering/VBx.h"
#include "diarization/tests/SyntheticSpeakers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>

using namespace voxtrel;

namespace {

RowMatrix matrixOf(const std::vector<std::vector<float>> &rows) {
    // The column count comes from the first row, so every row must be as long as the first. No
    // rows gives a matrix with zero columns.
    return packRows(rows, rows.empty() ? 0 : static_cast<Eigen::Index>(rows.front().size()));
}

/// Centroid linkage the plain way, in double precision: every step merges the two clusters whose
/// centroids (means of their points) are nearest, the lower indices first on ties.
std::vector<LinkageRow> plainCentroidLinkage(const std::vector<std::vector<float>> &points) {
    // A cluster keeps the sum of its points and their count, so its centroid is sum / size.
    // Merging adds the sums and the counts.
    struct Cluster {
        std::vector<double> sum;
        int size;
        int id;
    };
    std::vector<Cluster> clusters;
    for (size_t k = 0; k < points.size(); ++k)
        clusters.push_back({std::vector<double>(points[k].begin(), points[k].end()), 1, static_cast<int>(k)});
    // Euclidean distance between the two centroids, each found as sum divided by size.
    auto distance = [](const Cluster &a, const Cluster &b) {
        double squares = 0;
        for (size_t d = 0; d < a.sum.size(); ++d) {
            const double difference = a.sum[d] / a.size - b.sum[d] / b.size;
            squares += difference * difference;
        }
        return std::sqrt(squares);
    };
    std::vector<LinkageRow> rows;
    for (int step = 0; clusters.size() > 1; ++step) {
        size_t bestA = 0, bestB = 1;
        // Every pair is rescanned at every step, making each step quadratic in the number of
        // clusters. The strict < keeps the first pair met, that is the lowest a and then the
        // lowest b, which is how ties are broken.
        for (size_t a = 0; a < clusters.size(); ++a)
            for (size_t b = a + 1; b < clusters.size(); ++b)
                if (distance(clusters[a], clusters[b]) < distance(clusters[bestA], clusters[bestB])) {
                    bestA = a;
                    bestB = b;
                }
        Cluster &a = clusters[bestA];
        // A copy, because the erase below removes its slot.
        const Cluster b = clusters[bestB];
        // A row lists the smaller id first, then the distance and the merged size. For points 0, 1
        // and 3, step 0 merges 0 and 1 at 1 into id 3, whose centroid is 0.5. Step 1 merges ids 2
        // and 3 at 2.5 into a cluster of size 3.
        rows.push_back({static_cast<float>(std::min(a.id, b.id)), static_cast<float>(std::max(a.id, b.id)),
                        static_cast<float>(distance(a, b)), static_cast<float>(a.size + b.size)});
        for (size_t d = 0; d < a.sum.size(); ++d) a.sum[d] += b.sum[d];
        a.size += b.size;
        // The merged cluster stays in bestA's slot and takes id n + step, so new ids follow the n
        // leaf ids. Erasing bestB keeps the remaining clusters in order, so the tie rule still
        // holds at later steps.
        a.id = static_cast<int>(points.size()) + step;
        clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(bestB));
    }
    return rows;
}

} // namespace

TEST(SplitMix64, MatchesTheReferenceSequenceFromSeedZero) {
    SplitMix64 random(0);
    // The first three outputs for seed 0 are pinned, so any change to the generator's arithmetic
    // fails here.
    EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(random.next(), 0x06C45D188009454FULL);
}

TEST(SplitMix64, IndicesAndFloatsStayInRange) {
    SplitMix64 random(7);
    for (int i = 0; i < 2000; ++i) {
        // nextIndex(n) stays within [0, n), and nextFloat stays in a half-open range whose upper
        // end is never reached.
        EXPECT_LT(random.nextIndex(3), 3u);
        const float f = random.nextFloat(2.0f, 2.5f);
        EXPECT_GE(f, 2.0f);
        EXPECT_LT(f, 2.5f);
    }
    EXPECT_EQ(random.nextIndex(1), 0u);
}

TEST(AgglomerativeClustering, LinkageOfThreePointsOnALine) {
    const auto linkage = centroidLinkage(matrixOf({{0.0f}, {1.0f}, {3.0f}}));
    ASSERT_EQ(linkage.size(), 2u);
    // Traced by hand in plainCentroidLinkage: 0 and 1 merge at 1, then that cluster (centroid 0.5)
    // merges with point 2 at 2.5.
    EXPECT_EQ(linkage[0], (LinkageRow{0, 1, 1.0f, 2}));
    EXPECT_EQ(linkage[1], (LinkageRow{2, 3, 2.5f, 3}));
}

TEST(AgglomerativeClustering, MergesAsThePlainSearchForTheNearestCentroids) {
    // Small sets whose nearest-neighbour keys go stale as clusters merge: points on a line, a
    // grid with a stretched corner, and seeded random sets in three and eight dimensions.
    std::vector<std::pair<std::string, std::vector<std::vector<float>>>> sets = {
        {"line", {{0.0f}, {1.0f}, {3.0f}, {3.7f}, {9.0f}, {4.1f}, {12.5f}}},
        {"grid", {{0, 0}, {0, 1}, {1, 0}, {1, 1.2f}, {5, 5}, {5, 6.5f}, {-2, 3}, {2.5f, 2.4f}}},
    };
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        // Seeds 1 to 8 give sets of 11 to 18 points, in three dimensions for odd seeds and eight
        // for even ones.
        std::vector<std::vector<float>> points(10 + seed, std::vector<float>(seed % 2 ? 3 : 8));
        for (auto &point : points)
            for (auto &value : point) value = uniform(random);
        sets.emplace_back("random " + std::to_string(seed), std::move(points));
    }
    for (const auto &[name, points] : sets) {
        const auto expected = plainCentroidLinkage(points);
        const auto linkage = centroidLinkage(matrixOf(points));
        ASSERT_EQ(linkage.size(), expected.size()) << name;
        for (size_t row = 0; row < linkage.size(); ++row) {
            // Ids and sizes must match exactly. Distances are allowed 1e-4 because the reference
            // works in double and the code under test in float.
            EXPECT_EQ(linkage[row][0], expected[row][0]) << name << " row " << row;
            EXPECT_EQ(linkage[row][1], expected[row][1]) << name << " row " << row;
            EXPECT_NEAR(linkage[row][2], expected[row][2], 1e-4f) << name << " row " << row;
            EXPECT_EQ(linkage[row][3], expected[row][3]) << name << " row " << row;
        }
    }
}

TEST(AgglomerativeClustering, FewerThanTwoPointsGiveOneLabel) {
    EXPECT_TRUE(centroidLinkage(matrixOf({{1.0f, 2.0f}})).empty());
    EXPECT_TRUE(centroidLinkage(RowMatrix()).empty());
    // With no rows, the cut still gives one label, 0.
    EXPECT_EQ(flatClusterLabels({}, 0.5f), std::vector<int>{0});
}

TEST(AgglomerativeClustering, CutAppliesRowsUpToTheFirstLargerDistance) {
    // Rows merge 0+1 at 1, 2+3 at 2.5 and the two pairs at 0.5: below 2.5 the walk stops before the
    // smaller last row.
    const std::vector<LinkageRow> linkage = {{0, 1, 1.0f, 2}, {2, 3, 2.5f, 2}, {4, 5, 0.5f, 3}};
    struct Case {
        float threshold;
        std::vector<int> labels;
    };
    // A row is applied when its distance is at most the threshold, so 1.0 merges the pair at
    // distance 1. At 0.9 the first row is already too large, so the walk stops there, and the
    // later row at 0.5 is never applied even though it is smaller.
    for (const auto &c : std::vector<Case>{{0.9f, {0, 1, 2, 3}}, {1.0f, {0, 0, 1, 2}}, {2.4f, {0, 0, 1, 2}},
                                           {2.5f, {0, 0, 0, 0}}})
        EXPECT_EQ(flatClusterLabels(linkage, c.threshold), c.labels) << "threshold " << c.threshold;
}

TEST(AgglomerativeClustering, LabelsFollowFirstAppearance) {
    // Points 1 and 3 close together, 0 and 2 far apart: groups numbered by their lowest point.
    const auto linkage = centroidLinkage(matrixOf({{10.0f}, {0.0f}, {20.0f}, {0.1f}}));
    // Only points 1 and 3, 0.1 apart, fall within 1.0. Their centroid, 0.05, lies 9.95 from point
    // 0, so nothing else merges.
    EXPECT_EQ(flatClusterLabels(linkage, 1.0f), (std::vector<int>{0, 1, 2, 1}));
}

TEST(AgglomerativeClustering, RecoversWellSeparatedGroups) {
    const auto phi = voxtrel::testing::plda128Phi();
    voxtrel::testing::SyntheticSpeakers data(4, 30, 11, phi, 0.3f);
    RowMatrix points = matrixOf(data.vectors);
    // Rows are scaled to unit length before linkage, so the 0.6 cut applies to distances between
    // unit vectors.
    points.rowwise().normalize();
    const auto linkage = centroidLinkage(points);
    // n points always give n - 1 rows, each with a finite distance.
    ASSERT_EQ(linkage.size(), points.rows() - 1u);
    for (const auto &row : linkage) EXPECT_TRUE(std::isfinite(row[2]));
    EXPECT_TRUE(voxtrel::testing::samePartition(flatClusterLabels(linkage, 0.6f), data.speakerOf));
}

TEST(KMeans, SmallCasesNeedNoRandomNumbers) {
    const RowMatrix points = matrixOf({{0.0f}, {1.0f}, {5.0f}});
    // The arguments are points, k, iterations, restarts and seed. A k of 0 or 1 gives every point
    // label 0. A k of at least the number of points gives each point its own label in order. Zero
    // restarts gives all zeros, and no points gives no labels.
    EXPECT_EQ(kMeansLabels(points, 1, 300, 3, 42), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(kMeansLabels(points, 0, 300, 3, 42), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(kMeansLabels(points, 3, 300, 3, 42), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(kMeansLabels(points, 5, 300, 3, 42), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(kMeansLabels(matrixOf({{4.0f}}), 2, 300, 3, 42), (std::vector<int>{0}));
    EXPECT_EQ(kMeansLabels(points, 2, 300, 0, 42), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(kMeansLabels(RowMatrix(), 2, 300, 3, 42).empty());
}

TEST(KMeans, FindsGroupsAndIsReproducible) {
    const auto phi = voxtrel::testing::plda128Phi();
    voxtrel::testing::SyntheticSpeakers data(3, 20, 5, phi, 0.5f);
    const RowMatrix points = matrixOf(data.vectors);
    const auto labels = kMeansLabels(points, 3, 300, 3, 42);
    EXPECT_TRUE(voxtrel::testing::samePartition(labels, data.speakerOf));
    // The same seed gives the same labels on a second call.
    EXPECT_EQ(kMeansLabels(points, 3, 300, 3, 42), labels);
}

TEST(KMeans, SeedsFromAUniformFirstPointAndDistanceWeightedDraws) {
    // Without Lloyd iterations the labels show the seeding: restart r draws its first centre's
    // index uniformly from SplitMix64(seed + r), every further centre with probability
    // proportional to the squared distance to the nearest centre chosen, and the restart of least
    // inertia (the earlier on ties) gives the labels.
    std::mt19937 random(21);
    std::uniform_real_distribution<float> uniform(0.0f, 10.0f);
    std::vector<std::vector<float>> points(15, std::vector<float>(2));
    for (auto &point : points)
        for (auto &value : point) value = uniform(random);
    const RowMatrix matrix = matrixOf(points);
    const int k = 3;
    auto squared = [&](size_t a, size_t b) {
        return (matrix.row(Eigen::Index(a)) - matrix.row(Eigen::Index(b))).squaredNorm();
    };
    for (uint64_t seed : {1u, 2u, 3u, 42u, 1000u}) {
        for (int restarts : {1, 3}) {
            std::vector<int> expected;
            float bestInertia = std::numeric_limits<float>::infinity();
            for (int r = 0; r < restarts; ++r) {
                SplitMix64 draws(seed + static_cast<uint64_t>(r));
                // Each restart draws from its own generator seeded with seed + r, so restarts are
                // independent and a given seed is reproducible.
                std::vector<size_t> centres = {static_cast<size_t>(draws.nextIndex(points.size()))};
                while (centres.size() < k) {
                    std::vector<float> nearest(points.size());
                    float total = 0;
                    for (size_t p = 0; p < points.size(); ++p) {
                        nearest[p] = std::numeric_limits<float>::infinity();
                        for (size_t c : centres) nearest[p] = std::min(nearest[p], squared(p, c));
                        total += nearest[p];
                    }
                    // u is drawn from [0, total), and the pick is the first point whose running
                    // sum reaches u. For example, with nearest squared distances {0, 4, 1}, total
                    // 5 and u = 4.2, the running sums are 0, 4 and 5, so point 2 is chosen.
                    // Starting pick at the last point covers a running sum that never reaches u
                    // through rounding.
                    const float u = draws.nextFloat(0.0f, total);
                    size_t pick = points.size() - 1;
                    float running = 0;
                    for (size_t p = 0; p < points.size(); ++p)
                        if ((running += nearest[p]) >= u) {
                            pick = p;
                            break;
                        }
                    centres.push_back(pick);
                }
                std::vector<int> labels;
                float inertia = 0;
                for (size_t p = 0; p < points.size(); ++p) {
                    int best = 0;
                    // The strict < sends a point that is equally near two centres to the lower
                    // centre index.
                    for (int c = 1; c < k; ++c)
                        if (squared(p, centres[size_t(c)]) < squared(p, centres[size_t(best)])) best = c;
                    labels.push_back(best);
                    inertia += squared(p, centres[size_t(best)]);
                }
                // The strict < keeps the earlier restart when inertias tie.
                if (inertia < bestInertia) {
                    bestInertia = inertia;
                    expected = labels;
                }
            }
            // Zero iterations, so the labels come from seeding alone.
            EXPECT_EQ(kMeansLabels(matrix, k, 0, restarts, seed), expected) << seed << ", " << restarts;
        }
    }
}

TEST(KMeans, AssignmentTiesGoToTheLowerCentroid) {
    // Labels belong to the rows of the second matrix and index rows of the first. Point 0 lies 1
    // from both -1 and 1 and takes centroid 0. Point 2 takes centroid 1. The inertia is 1 + 1 = 2.
    const auto assignment = assignToCentroids(matrixOf({{-1.0f}, {1.0f}}), matrixOf({{0.0f}, {2.0f}}));
    EXPECT_EQ(assignment.labels, (std::vector<int>{0, 1}));
    EXPECT_FLOAT_EQ(assignment.inertia, 2.0f);
    // With no centroids, the one point still gets label 0 and the inertia is infinite.
    const auto none = assignToCentroids(RowMatrix(), matrixOf({{3.0f}}));
    EXPECT_EQ(none.labels, std::vector<int>{0});
    EXPECT_TRUE(std::isinf(none.inertia));
}

TEST(ClusteringMath, CosineDistanceCases) {
    const std::vector<float> a = {1, 2, 3}, negated = {-1, -2, -3}, zero = {0, 0, 0}, shorter = {1, 2};
    const float self = cosineDistance(a, a);
    EXPECT_GE(self, 0.0f);
    EXPECT_NEAR(self, 0.0f, 1e-6);
    // Opposite vectors give 2. A zero vector, vectors of different lengths, and two empty vectors
    // each give 1.
    EXPECT_FLOAT_EQ(cosineDistance(a, negated), 2.0f);
    EXPECT_FLOAT_EQ(cosineDistance(a, zero), 1.0f);
    EXPECT_FLOAT_EQ(cosineDistance(a, shorter), 1.0f);
    EXPECT_FLOAT_EQ(cosineDistance({}, {}), 1.0f);
    // Entry (i, j) compares row i of the first matrix with row j of the second.
    const RowMatrix distances = cosineDistanceMatrix(matrixOf({a, zero}), matrixOf({a, negated}));
    EXPECT_NEAR(distances(0, 0), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(distances(0, 1), 2.0f);
    EXPECT_FLOAT_EQ(distances(1, 0), 1.0f);
}

TEST(ClusteringMath, SoftmaxLogSumExpAndIndexOfMax) {
    // exp(1000) overflows float, yet these results are exact, so neither softmax nor logSumExp
    // exponentiates the raw values.
    const auto s = softmax(std::vector<float>{1000.0f, 1000.0f});
    EXPECT_FLOAT_EQ(s[0], 0.5f);
    EXPECT_NEAR(logSumExp(std::vector<float>{1000.0f, 1000.0f}), 1000.0f + std::log(2.0f), 1e-3);
    EXPECT_TRUE(std::isinf(logSumExp({})));
    const RowMatrix m = matrixOf({{1, 5, 5}, {3, 5, 0}});
    // Axis 0 gives, for each column, the index of the row holding its largest value; axis 1 gives,
    // for each row, the index of its largest column. Ties go to the lower index: column 1 holds 5
    // in both rows and gives 0, and row 0 holds 5 twice and gives 1.
    EXPECT_EQ(indexOfMax(m, 0), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(indexOfMax(m, 1), (std::vector<int>{1, 1}));
    EXPECT_TRUE(indexOfMax(RowMatrix(), 0).empty());
}

TEST(VBx, RejectsInputOfTheWrongShape) {
    const auto phi = voxtrel::testing::plda128Phi();
    for (size_t length : {127u, 129u}) {
        std::vector<std::vector<float>> vectors(2, std::vector<float>(length, 0.5f));
        // Vectors must have the 128 entries of this phi. Wrong-shaped input gives empty
        // responsibilities and priors rather than an exception.
        const auto result = runVBx({0, 0}, vectors, phi, 0.07f, 0.8f, 20, 7.0f, false);
        EXPECT_EQ(result.responsibilities.size(), 0);
        EXPECT_TRUE(result.priors.empty());
    }
    std::vector<std::vector<float>> vectors(2, std::vector<float>(128, 0.5f));
    // One start label for two vectors is also rejected, as is completely empty input.
    EXPECT_TRUE(runVBx({0}, vectors, phi, 0.07f, 0.8f, 20, 7.0f, false).priors.empty());
    EXPECT_TRUE(runVBx({}, {}, phi, 0.07f, 0.8f, 20, 7.0f, false).priors.empty());
}

TEST(VBx, OneVectorIsOneSpeaker) {
    const auto phi = voxtrel::testing::plda128Phi();
    std::vector<std::vector<float>> vectors(1, std::vector<float>(128, 0.3f));
    const auto result = runVBx({0}, vectors, phi, 0.07f, 0.8f, 20, 7.0f, false);
    ASSERT_EQ(result.responsibilities.rows(), 1);
    ASSERT_EQ(result.responsibilities.cols(), 1);
    EXPECT_FLOAT_EQ(result.responsibilities(0, 0), 1.0f);
    EXPECT_EQ(result.priors, std::vector<float>{1.0f});
    // The second iteration gains nothing and ends it.
    EXPECT_EQ(result.lowerBounds.size(), 2u);
}

TEST(VBx, StopsAtTheFirstGainBelowTheTolerance) {
    const auto phi = voxtrel::testing::plda128Phi();
    for (unsigned seed : {3u, 4u, 5u}) {
        voxtrel::testing::SyntheticSpeakers data(3, 20, seed, phi);
        std::vector<int> start(data.vectors.size());
        // Each true speaker is split by the parity of the vector's index, giving six start labels.
        for (size_t i = 0; i < start.size(); ++i) start[i] = data.speakerOf[i] * 2 + static_cast<int>(i % 2);
        const auto result = runVBx(start, data.vectors, phi, 0.07f, 0.8f, 20, 7.0f, false);
        const auto &bounds = result.lowerBounds;
        ASSERT_GE(bounds.size(), 3u) << seed;
        ASSERT_LT(bounds.size(), 20u) << seed; // stopped by the gain, not by the cap
        // Every gain before the last is at least 1e-4, and the last gain, below 1e-4, ends the
        // run.
        for (size_t i = 1; i + 1 < bounds.size(); ++i) EXPECT_GE(bounds[i] - bounds[i - 1], 1e-4f) << seed;
        EXPECT_LT(bounds.back() - bounds[bounds.size() - 2], 1e-4f) << seed;
        // The result is that of the last iteration performed: capping there changes nothing.
        const auto capped =
            runVBx(start, data.vectors, phi, 0.07f, 0.8f, static_cast<int>(bounds.size()), 7.0f, false);
        // A cap equal to the number of iterations performed gives identical output. The iteration
        // whose small gain ends the run still updates the result.
        EXPECT_EQ(capped.lowerBounds, bounds) << seed;
        EXPECT_EQ(capped.priors, result.priors) << seed;
        EXPECT_TRUE(capped.responsibilities == result.responsibilities) << seed;
    }
}

TEST(VBx, ZeroIterationsReturnTheSmoothedStart) {
    const auto phi = voxtrel::testing::plda128Phi();
    std::vector<std::vector<float>> vectors(3, std::vector<float>(128, 0.1f));
    const auto result = runVBx({0, 0, 1}, vectors, phi, 0.07f, 0.8f, 0, 7.0f, false);
    // Each vector's start label gets weight e^7 against 1 for the other label. After normalising,
    // the own share is e^7 / (e^7 + 1) = 1 / (1 + e^-7) and the other share is own * e^-7. Both
    // priors start at 0.5 although labels split 2 to 1.
    const float own = 1.0f / (1.0f + std::exp(-7.0f));
    ASSERT_EQ(result.responsibilities.cols(), 2);
    EXPECT_NEAR(result.responsibilities(0, 0), own, 1e-6);
    EXPECT_NEAR(result.responsibilities(1, 1), own * std::exp(-7.0f), 1e-6);
    EXPECT_NEAR(result.responsibilities(2, 1), own, 1e-6);
    EXPECT_EQ(result.priors, (std::vector<float>{0.5f, 0.5f}));
}

TEST(VBx, MergesAnOversplitStartIntoTheTrueSpeakers) {
    const auto phi = voxtrel::testing::plda128Phi();
    voxtrel::testing::SyntheticSpeakers data(3, 40, 3, phi);
    // Start with every true speaker split in two halves: six starting speakers.
    std::vector<int> start(data.vectors.size());
    for (size_t i = 0; i < start.size(); ++i) start[i] = data.speakerOf[i] * 2 + static_cast<int>(i % 2);
    const auto result = runVBx(start, data.vectors, phi, 0.07f, 0.8f, 20, 7.0f, false);
    // Priors keep one slot for each start label, including speakers emptied by the merging.
    ASSERT_EQ(result.priors.size(), 6u);
    std::set<int> surviving;
    for (int s = 0; s < 6; ++s)
        if (result.priors[static_cast<size_t>(s)] > 1e-7f) surviving.insert(s);
    EXPECT_EQ(surviving.size(), 3u);
    const auto labels = indexOfMax(result.responsibilities, 1);
    EXPECT_TRUE(voxtrel::testing::samePartition(labels, data.speakerOf));
    float total = 0;
    for (float p : result.priors) total += p;
    EXPECT_NEAR(total, 1.0f, 1e-5);
}

TEST(ClusteringSteps, EndOnValuesThatAreNotNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
    const auto linkage = centroidLinkage(matrixOf({{0.0f}, {1.0f}, {nan}, {3.0f}, {infinity}, {nan}}));
    // NaN and infinity do not stop the linkage: six points still give five rows and six labels.
    EXPECT_EQ(linkage.size(), 5u);
    EXPECT_EQ(flatClusterLabels(linkage, 0.6f).size(), 6u);
    // Squared distances beyond the float range leave K-means++ no finite range to draw from.
    const auto labels = kMeansLabels(matrixOf({{3e38f}, {-3e38f}, {0.0f}, {1.0f}, {nan}}), 2, 300, 3, 42);
    EXPECT_EQ(labels.size(), 5u);
    const auto phi = voxtrel::testing::plda128Phi();
    std::vector<std::vector<float>> vectors(3, std::vector<float>(128, 0.5f));
    vectors[1][7] = nan;
    // One NaN entry still ends within the 20-iteration cap.
    EXPECT_LE(runVBx({0, 1, 1}, vectors, phi, 0.07f, 0.8f, 20, 7.0f, false).lowerBounds.size(), 20u);
}

TEST(ClusteringSteps, EveryStepHonoursAStop) {
    const auto phi = voxtrel::testing::plda128Phi();
    voxtrel::testing::SyntheticSpeakers data(2, 10, 3, phi);
    const RowMatrix points = matrixOf(data.vectors);
    std::stop_source stop;
    // The stop is requested before any step runs, so each step must notice the token and throw
    // CancellationError rather than return a result.
    stop.request_stop();
    const std::vector<std::pair<const char *, std::function<void()>>> steps = {
        {"distances", [&] { condensedDistances(points, stop.get_token()); }},
        {"linkage", [&] { centroidLinkage(points, stop.get_token()); }},
        {"k-means", [&] { kMeansLabels(points, 2, 300, 3, 42, stop.get_token()); }},
        {"vbx", [&] { runVBx(data.speakerOf, data.vectors, phi, 0.07f, 0.8f, 20, 7.0f, false, stop.get_token()); }},
    };
    for (const auto &[name, step] : steps) EXPECT_THROW(step(), ventrix::CancellationError) << name;
}
