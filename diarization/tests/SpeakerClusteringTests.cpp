/*
 * Tests VBx clustering and the clusterSpeakerEmbeddings entry point on synthetic speakers drawn
 * from the PLDA model that plda128Phi supplies. samePartition compares labelings up to a renaming
 * of labels. The tests cover ordering, dropping embeddings that are not finite, cancellation, the
 * split between trainable and overlapped embeddings, how a requested speaker count is applied, and
 * the centroid and assignment helpers.
 */
#include "VentrixCore/Core/Cancellation.h"
#include "diarization/Clustering/SpeakerClustering.h"
#include "diarization/Clustering/VBxClustering.h"
#include "diarization/tests/SyntheticSpeakers.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

using namespace voxtrel;
using voxtrel::testing::plda128Phi;
using voxtrel::testing::samePartition;
using voxtrel::testing::SyntheticSpeakers;

namespace {

// nonOverlappedFrameRatio decides trainability; the test at 534 shows that a ratio of 0.2 is not
// trainable.
SpeakerEmbedding embeddingOf(std::vector<float> raw, std::optional<std::vector<float>> plda, float ratio,
                             int64_t window, int64_t speaker = 0) {
    SpeakerEmbedding e;
    e.embedding = std::move(raw);
    e.pldaEmbedding = std::move(plda);
    e.nonOverlappedFrameRatio = ratio;
    e.windowIndex = window;
    e.speakerIndex = speaker;
    e.activeFrames = {1, 1};
    return e;
}

/// Embeddings of synthetic speakers; the raw vector is the PLDA vector, so that both agree.
std::vector<SpeakerEmbedding> syntheticEmbeddings(const SyntheticSpeakers &data, float ratio = 0.9f) {
    // The window index is the position in the list, so results come back in input order and line
    // up with data.speakerOf.
    std::vector<SpeakerEmbedding> result;
    for (size_t i = 0; i < data.vectors.size(); ++i)
        result.push_back(embeddingOf(data.vectors[i], data.vectors[i], ratio, static_cast<int64_t>(i)));
    return result;
}

} // namespace

TEST(VBxClustering, EmptyListGivesEmptyResults) {
    VBxClustering clustering(plda128Phi());
    const auto result = clustering.cluster({});
    EXPECT_TRUE(result.labels.empty());
    EXPECT_TRUE(result.embeddings.empty());
    EXPECT_TRUE(result.centroidEmbeddings.empty());
}

// Three seeds of 3 speakers with 40 vectors each. Every fifth embedding is marked as overlapped,
// and it must still get its speaker's label. Labels are written back into the result embeddings
// and into the list the clustering object keeps.
TEST(VBxClustering, FindsTheSpeakersOfEmbeddingsDrawnFromTheModel) {
    const auto phi = plda128Phi();
    for (unsigned seed : {1u, 2u, 3u}) {
        SyntheticSpeakers data(3, 40, seed, phi);
        auto embeddings = syntheticEmbeddings(data);
        // A share of overlapped (untrainable) embeddings still gets the right speaker.
        for (size_t i = 0; i < embeddings.size(); i += 5) embeddings[i].nonOverlappedFrameRatio = 0.1f;
        VBxClustering clustering(phi);
        clustering.addEmbeddings(embeddings);
        const auto result = clustering.cluster({});
        ASSERT_EQ(result.labels.size(), embeddings.size());
        EXPECT_TRUE(samePartition(result.labels, data.speakerOf)) << "seed " << seed;
        EXPECT_EQ(result.centroidEmbeddings.size(), 3u);
        for (size_t i = 0; i < result.embeddings.size(); ++i)
            EXPECT_EQ(result.embeddings[i].clusterId, result.labels[i]);
        // The collected list keeps the labels.
        EXPECT_EQ(clustering.speakerEmbeddings()[5].clusterId, result.labels[5]);
    }
}

TEST(VBxClustering, DropsEmbeddingsThatAreNotFiniteAndHonoursAStop) {
    const auto phi = plda128Phi();
    SyntheticSpeakers data(3, 20, 12, phi);
    const auto clean = syntheticEmbeddings(data);
    auto damaged = clean;
    // A NaN in the raw vector and an infinity in the PLDA vector each make their embedding drop
    // out. Their window indices 1000 and 1001 let the check below spot any survivor, and inserting
    // one at position 10 covers the middle of the list.
    auto withNan = clean[4], withInfinity = clean[7];
    withNan.embedding[3] = std::numeric_limits<float>::quiet_NaN();
    withNan.windowIndex = 1000;
    (*withInfinity.pldaEmbedding)[100] = -std::numeric_limits<float>::infinity();
    withInfinity.windowIndex = 1001;
    damaged.push_back(withNan);
    damaged.insert(damaged.begin() + 10, withInfinity);

    VBxClustering clustering(phi);
    clustering.addEmbeddings(damaged);
    const auto result = clustering.cluster({});
    ASSERT_EQ(result.embeddings.size(), clean.size());
    for (const auto &e : result.embeddings) EXPECT_LT(e.windowIndex, 1000);
    EXPECT_TRUE(samePartition(result.labels, data.speakerOf));
    EXPECT_EQ(clustering.speakerEmbeddings().size(), clean.size());

    // A stop requested before cluster is called makes it throw CancellationError.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(clustering.cluster({}, stop.get_token()), ventrix::CancellationError);
}

// Two addEmbeddings calls, then results sorted by window and then by speaker index: b (1,0), c
// (3,0), d (3,0), a (3,1). c stays ahead of d because it was added first, so the sort is stable.
TEST(VBxClustering, OrdersByWindowAndSpeakerKeepingAppendOrderOfEqualKeys) {
    VBxClustering clustering(plda128Phi());
    auto a = embeddingOf({1, 0}, std::nullopt, 0.9f, 3, 1);
    auto b = embeddingOf({0, 1}, std::nullopt, 0.9f, 1, 0);
    auto c = embeddingOf({1, 1}, std::nullopt, 0.9f, 3, 0);
    auto d = embeddingOf({2, 1}, std::nullopt, 0.9f, 3, 0);
    clustering.addEmbeddings({a, b});
    clustering.addEmbeddings({c, d});
    const auto result = clustering.cluster({});
    ASSERT_EQ(result.embeddings.size(), 4u);
    EXPECT_EQ(result.embeddings[0].embedding, b.embedding);
    EXPECT_EQ(result.embeddings[1].embedding, c.embedding);
    EXPECT_EQ(result.embeddings[2].embedding, d.embedding);
    EXPECT_EQ(result.embeddings[3].embedding, a.embedding);
}

// Ratios 0.2, 0.1 and 0.0 are all at or below the threshold, so every label is 0. The centroid
// (0.5, 1.5) is the mean of {1,0} and {0,3}; the empty vector is left out of the mean.
TEST(SpeakerClustering, NoTrainableEmbeddingsGoToClusterZero) {
    const auto phi = plda128Phi();
    std::vector<SpeakerEmbedding> embeddings = {
        embeddingOf({1, 0}, std::nullopt, 0.2f, 0), // exactly the threshold: not trainable
        embeddingOf({0, 3}, std::nullopt, 0.1f, 1),
        embeddingOf({}, std::nullopt, 0.0f, 2),
    };
    VBxClusteringParameters parameters;
    auto result = clusterSpeakerEmbeddings(embeddings, parameters, phi);
    EXPECT_EQ(result.labels, (std::vector<int>{0, 0, 0}));
    ASSERT_EQ(result.centroids.size(), 1u);
    EXPECT_EQ(result.centroids[0], (std::vector<float>{0.5f, 1.5f}));

    // With trainableOnly there is no centroid at all, and a request for 2 speakers adds no second
    // cluster.
    parameters.centroidSource = SpeakerCentroidSource::trainableOnly;
    parameters.numberOfSpeakers = 2;
    result = clusterSpeakerEmbeddings(embeddings, parameters, phi);
    EXPECT_EQ(result.labels, (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(result.centroids.empty());
}

// With a single trainable embedding among four, every embedding gets label 0.
TEST(SpeakerClustering, OneTrainableEmbeddingIsOneSpeaker) {
    const auto phi = plda128Phi();
    SyntheticSpeakers data(2, 2, 9, phi);
    auto embeddings = syntheticEmbeddings(data, 0.1f);
    embeddings[0].nonOverlappedFrameRatio = 0.9f;
    const auto result = clusterSpeakerEmbeddings(embeddings, {}, phi);
    EXPECT_EQ(result.labels, (std::vector<int>{0, 0, 0, 0}));
}

TEST(SpeakerClustering, RequestedCountCorrectsVBx) {
    const auto phi = plda128Phi();
    SyntheticSpeakers data(3, 30, 4, phi);
    const auto embeddings = syntheticEmbeddings(data);
    VBxClusteringParameters parameters;
    // Requesting 4 keeps labels in [0, 4), uses at least the 3 real speakers and gives one
    // centroid per used label. Requesting 2 merges them into exactly labels 0 and 1.
    parameters.numberOfSpeakers = 3; // equal to what VBx finds: no correction
    EXPECT_TRUE(samePartition(clusterSpeakerEmbeddings(embeddings, parameters, phi).labels, data.speakerOf));

    parameters.numberOfSpeakers = 4;
    const auto four = clusterSpeakerEmbeddings(embeddings, parameters, phi);
    std::set<int> used(four.labels.begin(), four.labels.end());
    for (int label : used) EXPECT_TRUE(label >= 0 && label < 4);
    EXPECT_GE(used.size(), 3u);
    EXPECT_EQ(four.centroids.size(), used.size());

    parameters.numberOfSpeakers = 2;
    const auto two = clusterSpeakerEmbeddings(embeddings, parameters, phi);
    EXPECT_EQ(std::set<int>(two.labels.begin(), two.labels.end()), (std::set<int>{0, 1}));
}

// Counts of 0 and -3 behave as if no count were requested.
TEST(SpeakerClustering, NonPositiveRequestedCountsAreIgnored) {
    const auto phi = plda128Phi();
    SyntheticSpeakers data(2, 20, 6, phi);
    const auto embeddings = syntheticEmbeddings(data);
    for (int64_t count : {0, -3}) {
        VBxClusteringParameters parameters;
        parameters.numberOfSpeakers = count;
        EXPECT_TRUE(samePartition(clusterSpeakerEmbeddings(embeddings, parameters, phi).labels, data.speakerOf));
    }
}

// Missing PLDA vectors, 127-long ones and an empty variance table all leave the partition to the
// agglomerative labels, which must still match the true speakers.
TEST(SpeakerClustering, WithoutUsablePldaVectorsTheAgglomerativeLabelsDecide) {
    const auto phi = plda128Phi();
    SyntheticSpeakers data(3, 10, 8, phi, 0.2f);
    for (bool absent : {true, false}) {
        auto embeddings = syntheticEmbeddings(data);
        for (auto &e : embeddings)
            e.pldaEmbedding = absent ? std::nullopt : std::optional(std::vector<float>(127, 0.5f));
        const auto result = clusterSpeakerEmbeddings(embeddings, {}, phi);
        EXPECT_TRUE(samePartition(result.labels, data.speakerOf));
    }
    // Without a variance table VBx cannot run either.
    EXPECT_TRUE(samePartition(clusterSpeakerEmbeddings(syntheticEmbeddings(data), {}, {}).labels, data.speakerOf));
}

// softCentroids takes a weighted mean per weight row: weights 1,1,0 give ((1,2)+(3,4))/2 = (2,3),
// and an all-zero row gives zeros. hardCentroids gives a zero row to a cluster with no members and
// no rows when there are zero clusters.
TEST(SpeakerClustering, CentroidHelpers) {
    RowMatrix weights(2, 3);
    weights << 1, 1, 0, 0, 0, 0;
    RowMatrix vectors(3, 2);
    vectors << 1, 2, 3, 4, 100, 100;
    const RowMatrix soft = softCentroids(weights, vectors);
    EXPECT_EQ(soft.row(0), Eigen::RowVector2f(2, 3));
    EXPECT_EQ(soft.row(1), Eigen::RowVector2f(0, 0));
    const RowMatrix hard = hardCentroids({1, 1, 1}, vectors, 2);
    EXPECT_EQ(hard.row(0), Eigen::RowVector2f(0, 0));
    EXPECT_EQ(hard.rows(), 2);
    EXPECT_EQ(hardCentroids({0}, vectors, 0).rows(), 0);

    // Point (1,1) is equally far from both centroids and goes to the lower index 0. With {2,2,2},
    // point (0,2) is 1 away from centroid 1 and gets it, but changing its entry to 3 gives it 0.
    RowMatrix centroids(2, 2);
    centroids << 1, 0, 0, 1;
    RowMatrix points(3, 2);
    points << 1, 1, 0, 2, 5, 0;
    EXPECT_EQ(assignToNearestCentroid(points, {2, 2, 2}, centroids), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(assignToNearestCentroid(points, {2, 3, 2}, centroids), (std::vector<int>{0, 0, 0}));
}
