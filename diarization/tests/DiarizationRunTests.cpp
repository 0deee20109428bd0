/*
 * Runs PyannoteDiarizerActor end to end on synthetic speaker audio, over test models that the
 * fixture writes once for the whole suite. Each test builds its own actor through configIn and
 * then checks one area: speaker counts and turn times, progress and timings, requested speaker
 * counts, clips, overlap handling, zero workers, cancellation, non-finite samples, and an embedder
 * whose output is rejected. Several tests call diarize more than once on the same actor, so they
 * also check that one run leaves nothing behind that changes the next.
 */
#include "VentrixCore/Core/Cancellation.h"
#include "diarization/Models/PyannoteModelFiles.h"
#include "diarization/Run/PyannoteDiarizerActor.h"
#include "diarization/VoxtrelError.h"
#include "diarization/tests/SpeakerTestModels.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

using namespace voxtrel;
using voxtrel::testing::SpeakerModelSpec;

namespace {

namespace fs = std::filesystem;
using Files = PyannoteModelFiles;

// Loads the embedder here and leaves the segmenter unloaded. The clusterer is built from the
// loaded embedder's PLDA phi. The workers value passes straight into concurrentEmbedderWorkers;
// with none given, the first test expects the run to report two embedder workers.
DiarizerConfig configIn(const fs::path &root, std::optional<int64_t> workers = std::nullopt) {
    const fs::path embedder = root / Files::embedderName / Files::embedderVersion / Files::variant;
    DiarizerConfig config;
    config.segmenterModel = std::make_shared<SpeakerSegmenterModel>(
        root / Files::segmenterName / Files::segmenterVersion / Files::variant / "SpeakerSegmenter.mlmodelc",
        platform::ml::MLComputeUnits::cpuOnly, 2, true);
    PLDAEmbedderModel plda(root / Files::pldaName / Files::pldaVersion / Files::variant / "PldaProjector.mlmodelc");
    config.embedderModel = std::make_shared<SpeakerEmbedderModel>(
        embedder / "SpeakerEmbedder.mlmodelc", platform::ml::MLComputeUnits::cpuAndNeuralEngine,
        SpeakerPreEmbedderModel(embedder / "SpeakerEmbedderPreprocessor.mlmodelc"), std::move(plda));
    config.embedderModel->loadModel(false);
    config.clusterer = std::make_shared<VBxClustering>(config.embedderModel->pldaModel()->phi());
    config.concurrentEmbedderWorkers = workers;
    return config;
}

/// Three speakers in turn: 0 for 20 s, 1 for 25 s, 2 for 25 s.
const std::vector<float> &threeTurns() {
    // A function-local static, so the 70 s of audio is built once and every test shares it. Tests
    // that change samples copy it first.
    static const auto audio = voxtrel::testing::speakerTurns({{0, 20.0}, {1, 25.0}, {2, 25.0}});
    return audio;
}

class DiarizationRun : public ::testing::Test {
protected:
    // The models are written once per suite. folder_ is a raw pointer, so root() is valid only
    // between SetUpTestSuite and TearDownTestSuite.
    static void SetUpTestSuite() {
        folder_ = new testsupport::TemporaryDirectory("voxtrel-run");
        voxtrel::testing::writeSpeakerModels(folder_->path());
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static const fs::path &root() { return folder_->path(); }

private:
    static testsupport::TemporaryDirectory *folder_;
};

testsupport::TemporaryDirectory *DiarizationRun::folder_ = nullptr;

} // namespace

TEST_F(DiarizationRun, FindsThreeSpeakerTurns) {
    PyannoteDiarizerActor actor(configIn(root()));
    std::vector<int64_t> progress;
    // Every actor in this file is built on the same shared models. Only the options vary between
    // tests.
    const PyannoteDiarizationOptions options(std::nullopt, 0.5f);
    const auto result = actor.diarize(threeTurns(), &options,
                                      [&](const ventrix::Progress &p) { progress.push_back(p.completedUnitCount()); });

    EXPECT_EQ(result.speakerCount, 3);
    EXPECT_FLOAT_EQ(result.frameRate, 58.9f);
    // gtest evaluates this streamed lambda only when the assertion fails, and then lists every
    // segment's description in the failure message.
    ASSERT_EQ(result.segments.size(), 3u) << [&] {
        std::string text;
        for (const auto &s : result.segments) text += s.description() + "\n";
        return text;
    }();
    const std::vector<std::pair<float, float>> turns = {{0.0f, 20.0f}, {20.0f, 45.0f}, {45.0f, 70.0f}};
    std::set<int64_t> speakers;
    // Each segment must match its turn within 0.3 s at both ends, and the set of ids must have
    // three members, so no two turns share a speaker.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(result.segments[i].startTime(), turns[i].first, 0.3f) << i;
        EXPECT_NEAR(result.segments[i].endTime(), turns[i].second, 0.3f) << i;
        speakers.insert(*result.segments[i].speaker().speakerId());
    }
    EXPECT_EQ(speakers.size(), 3u);
    EXPECT_EQ(result.speakerCentroidEmbeddings.size(), 3u);

    // Progress is reported from 0 through 100, never going down.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    const auto timings = actor.timings();
    // 70 s is the sum of the three turns, 20 + 25 + 25.
    EXPECT_DOUBLE_EQ(timings.inputAudioSeconds, 70.0);
    EXPECT_EQ(timings.numberOfChunks, 3);
    EXPECT_EQ(timings.numberOfSpeakers, 3);
    EXPECT_EQ(timings.numberOfEmbedderWorkers, 2);
    // The test only sets a lower bound on the embedding count.
    EXPECT_GT(timings.numberOfEmbeddings, 50);
    EXPECT_NE(dynamic_cast<const PyannoteDiarizationTimings *>(result.timings.get()), nullptr);

    // The same input gives the same answer, however the workers were scheduled.
    const auto again = actor.diarize(threeTurns(), &options, {});
    // Comparing the frame-level matrix rather than the segments catches differences smaller than a
    // segment boundary.
    EXPECT_EQ(again.binaryMatrix, result.binaryMatrix);
}

TEST_F(DiarizationRun, RequestedSpeakerCountAndClips) {
    // Three workers here, to show that the worker count does not change the outcome checked below.
    PyannoteDiarizerActor actor(configIn(root(), 3));
    // Two requested of three voices: two of them become one speaker. Four requested: the fourth
    // speaker holds no turn, so three are reported.
    for (const auto &[requested, speakers] : std::vector<std::pair<int64_t, int64_t>>{{2, 2}, {4, 3}}) {
        const PyannoteDiarizationOptions options(requested, 0.5f);
        const auto result = actor.diarize(threeTurns(), &options, {});
        EXPECT_EQ(result.speakerCount, speakers) << requested;
        EXPECT_EQ(result.speakerCentroidEmbeddings.size(), static_cast<size_t>(speakers)) << requested;
        // Each of the requested runs must produce exactly one segment per reported speaker.
        ASSERT_EQ(result.segments.size(), static_cast<size_t>(speakers)) << requested;
        std::set<int64_t> ids;
        for (size_t i = 0; i < result.segments.size(); ++i) {
            ids.insert(*result.segments[i].speaker().speakerId());
            if (i > 0) {
                // Segments touch end to start in frames, leaving no gap and no overlap between
                // consecutive turns.
                EXPECT_EQ(result.segments[i].startFrame(), result.segments[i - 1].endFrame()) << requested;
            }
        }
        EXPECT_EQ(ids.size(), static_cast<size_t>(speakers)) << requested;
        // With the set size equal to the speaker count and the largest id at count - 1, ids run
        // without gaps up to count - 1.
        EXPECT_EQ(*ids.rbegin(), speakers - 1) << requested;
        EXPECT_NEAR(result.segments.front().startTime(), 0.0f, 0.3f) << requested;
        EXPECT_NEAR(result.segments.back().endTime(), 70.0f, 0.3f) << requested;
    }

    // A second clip lands where it lies in the audio.
    const PyannoteDiarizationOptions clips(std::nullopt, 0.5f, std::nullopt, std::nullopt, true,
                                           SpeakerCentroidSource::finalAssignment, {0.0f, 15.0f, 50.0f, 70.0f});
    const auto clipped = actor.diarize(threeTurns(), &clips, {});
    EXPECT_DOUBLE_EQ(actor.timings().inputAudioSeconds, 35.0);
    ASSERT_EQ(clipped.segments.size(), 2u);
    EXPECT_NEAR(clipped.segments[0].startTime(), 0.0f, 0.3f);
    EXPECT_NEAR(clipped.segments[1].startTime(), 50.0f, 0.3f);
    EXPECT_NEAR(clipped.segments[1].endTime(), 70.0f, 0.3f);
}

TEST_F(DiarizationRun, OverlappingSpeakersAreMarkedTogetherUnlessExclusive) {
    using voxtrel::testing::bothFirstSpeakers;
    // Total audio is 20 + 10 + 20 = 50 s, with speakers 0 and 1 both heard during the middle 10 s.
    const auto audio = voxtrel::testing::speakerTurns({{0, 20.0}, {bothFirstSpeakers, 10.0}, {1, 20.0}});
    PyannoteDiarizerActor actor(configIn(root()));
    for (const bool exclusive : {false, true}) {
        const PyannoteDiarizationOptions options(std::nullopt, 0.5f, std::nullopt, std::nullopt, exclusive);
        const auto result = actor.diarize(audio, &options, {});
        ASSERT_EQ(result.speakerCount, 2) << exclusive;
        // Frames (58.9 a second) heard by both speakers, and by anyone.
        int64_t both = 0, speech = 0;
        for (int64_t t = 0; t < result.totalFrames; ++t) {
            const auto frame = static_cast<size_t>(t);
            // Only rows 0 and 1 are read, which relies on the speakerCount of 2 asserted just
            // above.
            const int speakers = result.binaryMatrix[0][frame] + result.binaryMatrix[1][frame];
            both += speakers == 2;
            speech += speakers > 0;
        }
        // Speech must cover about 50 s, the whole input. The overlap is about 10 s, roughly 589
        // frames, and it must vanish entirely when exclusive is set.
        EXPECT_NEAR(static_cast<double>(speech) / 58.9, 50.0, 0.5) << exclusive;
        if (exclusive)
            EXPECT_EQ(both, 0);
        else
            EXPECT_NEAR(static_cast<double>(both) / 58.9, 10.0, 1.5);
    }
}

TEST_F(DiarizationRun, NoWorkersGiveAnEmptyResult) {
    // Zero embedder workers produce an empty result rather than an exception.
    PyannoteDiarizerActor actor(configIn(root(), 0));
    const auto result = actor.diarize(threeTurns(), nullptr, {});
    EXPECT_EQ(result.speakerCount, 0);
    EXPECT_TRUE(result.segments.empty());
}

TEST_F(DiarizationRun, CancellationIsReportedAsCancellation) {
    PyannoteDiarizerActor actor(configIn(root()));
    // A stop before the run, while embedding, and once clustering is about to start (92 units).
    for (const int64_t stopAt : {-1, 1, 92}) {
        std::stop_source stop;
        // The -1 case requests the stop before diarize is even called.
        if (stopAt < 0) stop.request_stop();
        EXPECT_THROW(actor.diarize(threeTurns(), nullptr,
                                   [&](const ventrix::Progress &p) {
                                       if (stopAt >= 0 && p.completedUnitCount() >= stopAt) stop.request_stop();
                                   },
                                   stop.get_token()),
                     ventrix::CancellationError)
            << "stop at " << stopAt;
    }
}

TEST_F(DiarizationRun, SamplesThatAreNotNumbersAreHeardAsSilence) {
    auto damaged = threeTurns();
    auto silenced = threeTurns();
    const float nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
    // These writes are unchecked, so every index must lie inside threeTurns()'s samples. Positive
    // and negative infinity sit side by side, and the last index is near the end of the audio.
    const std::vector<std::pair<size_t, float>> bad = {{1000, nan}, {400000, infinity}, {400001, -infinity},
                                                       {800000, nan}, {1119999, nan}};
    for (const auto &[index, value] : bad) {
        damaged[index] = value;
        silenced[index] = 0.0f;
    }
    PyannoteDiarizerActor actor(configIn(root()));
    const PyannoteDiarizationOptions options(std::nullopt, 0.5f);
    // The reference run has zeros at the same indices. Both runs use one actor, so the damaged run
    // must match exactly what silence at those samples produces.
    const auto expected = actor.diarize(silenced, &options, {});
    const auto result = actor.diarize(damaged, &options, {});
    EXPECT_EQ(result.speakerCount, 3);
    EXPECT_EQ(result.binaryMatrix, expected.binaryMatrix);
}

TEST(DiarizationRunFailures, AnEmbedderThatFailsEveryChunkFailsTheRun) {
    // This test uses its own folder rather than the suite's, because it writes models from a
    // changed SpeakerModelSpec.
    testsupport::TemporaryDirectory folder;
    SpeakerModelSpec spec;
    spec.maskRows = 60;
    voxtrel::testing::writeSpeakerModels(folder.path(), spec);
    PyannoteDiarizerActor actor(configIn(folder.path()));
    try {
        actor.diarize(threeTurns(), nullptr, {});
        // Reached only if diarize returns normally, which the test treats as a failure.
        FAIL();
    } catch (const VoxtrelError &error) {
        EXPECT_EQ(error.kind(), VoxtrelError::Kind::invalidModelOutput);
    }
}
