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
#include <set>

using namespace voxtrel;

namespace {

RowMatrix matrixOf(const std::vector<std::vector<float>> &rows) {
    return packRows(rows, rows.empty() ? 0 : static_cast<Eigen::Index>(rows.front().size()));
}

} // namespace

TEST(SplitMix64, MatchesTheReferenceSequenceFromSeedZero) {
    SplitMix64 random(0);
    EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(random.next(), 0x06C45D188009454FULL);
}

TEST(SplitMix64, IndicesAndFloatsStayInRange) {
    SplitMix64 random(7);
    for (int i = 0; i < 2000; ++i) {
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
    EXPECT_EQ(linkage[0], (LinkageRow{0, 1, 1.0f, 2}));
    EXPECT_EQ(linkage[1], (LinkageRow{2, 3, 2.5f, 3}));
}

TEST(AgglomerativeClustering, FewerThanTwoPointsGiveOneLabel) {
    EXPECT_TRUE(centroidLinkage(matrixOf({{1.0f, 2.0f}})).empty());
    EXPECT_TRUE(centroidLinkage(RowMatrix()).empty());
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
    for (const auto &c : std::vector<Case>{{0.9f, {0, 1, 2, 3}}, {1.0f, {0, 0, 1, 2}}, {2.4f, {0, 0, 1, 2}},
                                           {2.5f, {0, 0, 0, 0}}})
        EXPECT_EQ(flatClusterLabels(linkage, c.threshold), c.labels) << "threshold " << c.threshold;
}

TEST(AgglomerativeClustering, LabelsFollowFirstAppearance) {
    // Points 1 and 3 close together, 0 and 2 far apart: groups numbered by their lowest point.
    const auto linkage = centroidLinkage(matrixOf({{10.0f}, {0.0f}, {20.0f}, {0.1f}}));
    EXPECT_EQ(flatClusterLabels(linkage, 1.0f), (std::vector<int>{0, 1, 2, 1}));
}

TEST(AgglomerativeClustering, RecoversWellSeparatedGroups) {
    const auto phi = voxtrel::testing::plda128Phi();
    voxtrel::testing::SyntheticSpeakers data(4, 30, 11, phi, 0.3f);
    RowMatrix points = matrixOf(data.vectors);
    points.rowwise().normalize();
    const auto linkage = centroidLinkage(points);
    ASSERT_EQ(linkage.size(), points.rows() - 1u);
    for (const auto &row : linkage) EXPECT_TRUE(std::isfinite(row[2]));
    EXPECT_TRUE(voxtrel::testing::samePartition(flatClusterLabels(linkage, 0.6f), data.speakerOf));
}

TEST(KMeans, SmallCasesNeedNoRandomNumbers) {
    const RowMatrix points = matrixOf({{0.0f}, {1.0f}, {5.0f}});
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
    EXPECT_EQ(kMeansLabels(points, 3, 300, 3, 42), labels);
}

TEST(KMeans, AssignmentTiesGoToTheLowerCentroid) {
    const auto assignment = assignToCentroids(matrixOf({{-1.0f}, {1.0f}}), matrixOf({{0.0f}, {2.0f}}));
    EXPECT_EQ(assignment.labels, (std::vector<int>{0, 1}));
    EXPECT_FLOAT_EQ(assignment.inertia, 2.0f);
    const auto none = assignToCentroids(RowMatrix(), matrixOf({{3.0f}}));
    EXPECT_EQ(none.labels, std::vector<int>{0});
    EXPECT_TRUE(std::isinf(none.inertia));
}

TEST(ClusteringMath, CosineDistanceCases) {
    const std::vector<float> a = {1, 2, 3}, negated = {-1, -2, -3}, zero = {0, 0, 0}, shorter = {1, 2};
    const float self = cosineDistance(a, a);
    EXPECT_GE(self, 0.0f);
    EXPECT_NEAR(self, 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(cosineDistance(a, negated), 2.0f);
    EXPECT_FLOAT_EQ(cosineDistance(a, zero), 1.0f);
    EXPECT_FLOAT_EQ(cosineDistance(a, shorter), 1.0f);
    EXPECT_FLOAT_EQ(cosineDistance({}, {}), 1.0f);
    const RowMatrix distances = cosineDistanceMatrix(matrixOf({a, zero}), matrixOf({a, negated}));
    EXPECT_NEAR(distances(0, 0), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(distances(0, 1), 2.0f);
    EXPECT_FLOAT_EQ(distances(1, 0), 1.0f);
}

TEST(ClusteringMath, SoftmaxLogSumExpAndIndexOfMax) {
    const auto s = softmax(std::vector<float>{1000.0f, 1000.0f});
    EXPECT_FLOAT_EQ(s[0], 0.5f);
    EXPECT_NEAR(logSumExp(std::vector<float>{1000.0f, 1000.0f}), 1000.0f + std::log(2.0f), 1e-3);
    EXPECT_TRUE(std::isinf(logSumExp({})));
    const RowMatrix m = matrixOf({{1, 5, 5}, {3, 5, 0}});
    EXPECT_EQ(indexOfMax(m, 0), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(indexOfMax(m, 1), (std::vector<int>{1, 1}));
    EXPECT_TRUE(indexOfMax(RowMatrix(), 0).empty());
}

TEST(VBx, RejectsInputOfTheWrongShape) {
    const auto phi = voxtrel::testing::plda128Phi();
    for (size_t length : {127u, 129u}) {
        std::vector<std::vector<float>> vectors(2, std::vector<float>(length, 0.5f));
        const auto result = runVBx({0, 0}, vectors, phi, 0.07f, 0.8f, 20, 7.0f, false);
        EXPECT_EQ(result.responsibilities.size(), 0);
        EXPECT_TRUE(result.priors.empty());
    }
    std::vector<std::vector<float>> vectors(2, std::vector<float>(128, 0.5f));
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
}

TEST(VBx, ZeroIterationsReturnTheSmoothedStart) {
    const auto phi = voxtrel::testing::plda128Phi();
    std::vector<std::vector<float>> vectors(3, std::vector<float>(128, 0.1f));
    const auto result = runVBx({0, 0, 1}, vectors, phi, 0.07f, 0.8f, 0, 7.0f, false);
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
    EXPECT_EQ(linkage.size(), 5u);
    EXPECT_EQ(flatClusterLabels(linkage, 0.6f).size(), 6u);
    // Squared distances beyond the float range leave K-means++ no finite range to draw from.
    const auto labels = kMeansLabels(matrixOf({{3e38f}, {-3e38f}, {0.0f}, {1.0f}, {nan}}), 2, 300, 3, 42);
    EXPECT_EQ(labels.size(), 5u);
    const auto phi = voxtrel::testing::plda128Phi();
    std::vector<std::vector<float>> vectors(3, std::vector<float>(128, 0.5f));
    vectors[1][7] = nan;
    EXPECT_LE(runVBx({0, 1, 1}, vectors, phi, 0.07f, 0.8f, 20, 7.0f, false).lowerBounds.size(), 20u);
}

TEST(ClusteringSteps, EveryStepHonoursAStop) {
    const auto phi = voxtrel::testing::plda128Phi();
    voxtrel::testing::SyntheticSpeakers data(2, 10, 3, phi);
    const RowMatrix points = matrixOf(data.vectors);
    std::stop_source stop;
    stop.request_stop();
    const std::vector<std::pair<const char *, std::function<void()>>> steps = {
        {"distances", [&] { condensedDistances(points, stop.get_token()); }},
        {"linkage", [&] { centroidLinkage(points, stop.get_token()); }},
        {"k-means", [&] { kMeansLabels(points, 2, 300, 3, 42, stop.get_token()); }},
        {"vbx", [&] { runVBx(data.speakerOf, data.vectors, phi, 0.07f, 0.8f, 20, 7.0f, false, stop.get_token()); }},
    };
    for (const auto &[name, step] : steps) EXPECT_THROW(step(), ventrix::CancellationError) << name;
}
