/*
 * Tests the speaker segmenter and embedder against small synthetic models whose behaviour is
 * known. The fixture writes one default model set into a temporary directory before the suite and
 * frees it after, so every TEST_F case loads models from the same folder. Each hostile case writes
 * its own folder from an altered spec. The helpers build model objects from that folder layout,
 * drain the segmenter's output queue into chunk order, and report which VoxtrelError kind an
 * action throws.
 */
#include "VentrixCore/Core/BlockingQueue.h"
#include "diarization/Clustering/ClusteringMath.h"
#include "diarization/Models/PyannoteModelFiles.h"
#include "diarization/Models/SpeakerEmbedderModel.h"
#include "diarization/Models/SpeakerSegmenterModel.h"
#include "diarization/VoxtrelError.h"
#include "diarization/tests/SpeakerTestModels.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace voxtrel;
using voxtrel::testing::SpeakerModelSpec;

namespace {

namespace fs = std::filesystem;
using Files = PyannoteModelFiles;

// The name/version/variant layout must match the one writeSpeakerModels writes, or loading finds
// no model.
fs::path segmenterFolder(const fs::path &root) {
    return root / Files::segmenterName / Files::segmenterVersion / Files::variant;
}
fs::path embedderFolder(const fs::path &root) {
    return root / Files::embedderName / Files::embedderVersion / Files::variant;
}

// The default file is the compiled form. PackageFormLoads passes the model file inside a package
// instead. fullRedundancy changes the chunk count, as the geometry test shows.
std::shared_ptr<SpeakerSegmenterModel> segmenterIn(const fs::path &root, bool fullRedundancy = true,
                                                   const char *file = "SpeakerSegmenter.mlmodelc") {
    return std::make_shared<SpeakerSegmenterModel>(segmenterFolder(root) / file, platform::ml::MLComputeUnits::cpuOnly,
                                                   2, fullRedundancy);
}

// When withPlda is false the optional stays empty and records carry no pldaEmbedding. The
// preprocessor is read from the same folder as the embedder.
std::shared_ptr<SpeakerEmbedderModel> embedderIn(const fs::path &root, bool withPlda = true) {
    std::optional<PLDAEmbedderModel> plda;
    if (withPlda)
        plda.emplace(root / Files::pldaName / Files::pldaVersion / Files::variant / "PldaProjector.mlmodelc");
    return std::make_shared<SpeakerEmbedderModel>(
        embedderFolder(root) / "SpeakerEmbedder.mlmodelc", platform::ml::MLComputeUnits::cpuAndNeuralEngine,
        SpeakerPreEmbedderModel(embedderFolder(root) / "SpeakerEmbedderPreprocessor.mlmodelc"), std::move(plda));
}

// Chunks are re-sorted by chunkIndex because the map orders its keys. If an index came twice,
// emplace would keep the first output.
std::vector<SpeakerSegmenterOutput> segment(const SpeakerSegmenterModel &model, const std::vector<float> &audio) {
    ventrix::BlockingQueue<SpeakerSegmenterOutput> queue;
    model.predict(audio, queue, 0);
    std::map<int64_t, SpeakerSegmenterOutput> ordered;
    while (auto output = queue.pop()) ordered.emplace(output->chunkIndex, std::move(*output));
    std::vector<SpeakerSegmenterOutput> result;
    for (auto &[index, output] : ordered) result.push_back(std::move(output));
    return result;
}

// If the action throws nothing, a non-fatal failure is recorded and generic is returned, so the
// caller's comparison fails too. Exceptions of other types propagate.
VoxtrelError::Kind kindOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const VoxtrelError &error) {
        return error.kind();
    }
    ADD_FAILURE() << "no VoxtrelError";
    return VoxtrelError::Kind::generic;
}

class SpeakerModels : public ::testing::Test {
protected:
    // The directory is held by a static pointer because suite-level setup is static. It is written
    // once with the default spec.
    static void SetUpTestSuite() {
        folder_ = new testsupport::TemporaryDirectory("voxtrel-models");
        voxtrel::testing::writeSpeakerModels(folder_->path());
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    // Valid only between SetUpTestSuite and TearDownTestSuite; afterwards folder_ is null.
    static const fs::path &root() { return folder_->path(); }

private:
    static testsupport::TemporaryDirectory *folder_;
};

testsupport::TemporaryDirectory *SpeakerModels::folder_ = nullptr;

} // namespace

TEST_F(SpeakerModels, SegmenterGeometryComesFromTheModel) {
    auto segmenter = segmenterIn(root());
    // Geometry is read from the model on load, so it is zero until then.
    EXPECT_EQ(segmenter->secondsPerWindow(), 0.0f);
    EXPECT_FALSE(segmenter->isLoaded());
    segmenter->loadModel(false);
    EXPECT_TRUE(segmenter->isLoaded());
    EXPECT_FLOAT_EQ(segmenter->secondsPerWindow(), 10.0f);
    EXPECT_FLOAT_EQ(segmenter->framesPerWindow(), 589.0f);
    // From the next test, 1,000,000 samples give chunks starting at 0, 336000 and 672000 (the last
    // holds 328000 samples). The hop of 336000 is 480000 minus this offset of 144000.
    EXPECT_EQ(segmenter->strideOffset(), 144000);
    // 589 frames over a 10 s window gives 58.9 frames per second.
    EXPECT_FLOAT_EQ(segmenter->frameRate(), 58.9f);
    // With full redundancy, empty audio still counts one chunk. Without it, it counts none, and
    // one sample beyond a 480000-sample chunk needs a second chunk.
    EXPECT_EQ(segmenter->chunkCount(1000000), 3);
    EXPECT_EQ(segmenter->chunkCount(0), 1);
    EXPECT_EQ(segmenterIn(root(), false)->chunkCount(0), 0);
    EXPECT_EQ(segmenterIn(root(), false)->chunkCount(480001), 2);
    segmenter->unloadModel();
    EXPECT_FALSE(segmenter->isLoaded());
    // Unloading clears the geometry again.
    EXPECT_EQ(segmenter->strideOffset(), 0);

    auto prewarmed = segmenterIn(root());
    // Loading with prewarm leaves the model prewarmed but not loaded.
    prewarmed->loadModel(true);
    EXPECT_TRUE(prewarmed->isPrewarmed());
    EXPECT_FALSE(prewarmed->isLoaded());
}

TEST_F(SpeakerModels, SegmenterCutsOverlappingChunksAndFindsTheSpeaker) {
    auto segmenter = segmenterIn(root());
    segmenter->loadModel(false);
    // 62.5 s at 16 kHz is exactly 1,000,000 samples.
    const auto audio = voxtrel::testing::speakerTurns({{1, 62.5}}); // 1,000,000 samples
    const auto outputs = segment(*segmenter, audio);
    ASSERT_EQ(outputs.size(), 3u);
    // chunkStride equals the model's 21 windows per chunk.
    EXPECT_EQ(outputs[0].chunkStride, 21);
    EXPECT_FLOAT_EQ(outputs[2].waveformLength, 328000.0f / 16000.0f);
    EXPECT_EQ(outputs[0].windowsCount(), 21);
    EXPECT_FLOAT_EQ(outputs[0].secondsPerWindow(), 10.0f);
    EXPECT_FLOAT_EQ(outputs[0].modelSampleRate, 58.9f);
    const auto ids = outputs[0].featureValue("speaker_ids");
    ASSERT_TRUE(ids);
    // Index order is window, frame, local speaker: frame 100 of window 3 is marked for speaker 1
    // only.
    EXPECT_EQ(ids->value({3, 100, 1}), 1.0);
    EXPECT_EQ(ids->value({3, 100, 0}), 0.0);
    // The last chunk holds 20.5 s of audio padded with silence: its last window hears 0.5 s.
    EXPECT_LT(outputs[2].featureValue("speaker_activity")->value({20, 1}), 40.0);
    // The description lists each feature's shape as windows, frames, speakers.
    EXPECT_NE(outputs[0].debugDescription().find("speaker_ids: [21, 589, 3]"), std::string::npos);

    // Unlike chunkCount(0), predicting on empty audio emits no chunk.
    EXPECT_TRUE(segment(*segmenter, {}).empty());
}

TEST_F(SpeakerModels, SegmenterWithoutAModelClosesTheStreamAndFails) {
    auto segmenter = segmenterIn(root());
    ventrix::BlockingQueue<SpeakerSegmenterOutput> queue;
    try {
        // predict is called without loadModel, so no model is available.
        segmenter->predict(std::vector<float>(1000, 0.0f), queue, 0);
        FAIL();
    } catch (const VoxtrelError &error) {
        EXPECT_EQ(error.kind(), VoxtrelError::Kind::modelUnavailable);
        EXPECT_STREQ(error.what(), "Speaker segmenter model is unavailable");
    }
    // The queue was closed before the throw, so pop returns at once instead of blocking.
    EXPECT_FALSE(queue.pop().has_value());
}

TEST_F(SpeakerModels, EmbedderGivesOneEmbeddingPerWindowAndActiveSpeaker) {
    auto segmenter = segmenterIn(root());
    segmenter->loadModel(false);
    auto embedder = embedderIn(root());
    // embed before loadModel throws.
    EXPECT_THROW(embedder->embed(segment(*segmenter, voxtrel::testing::speakerTone(0, 30))[0]), VoxtrelError);
    embedder->loadModel(false);
    // 63 mask rows are 21 windows times 3 local speakers.
    EXPECT_EQ(embedder->speakerMaskCount(), 63);
    // 480000 samples is one 30 s chunk at 16 kHz.
    EXPECT_EQ(embedder->preprocessorModel().expectedWaveformLength(), 480000);

    // 30 s of speaker 0 in the first chunk; 5 s and 12.5 s of real audio in a last chunk.
    struct Case {
        std::vector<std::pair<int, double>> turns;
        size_t records;
    };
    // A full chunk of speaker 0 yields one record per window. The 5 s and 12.5 s inputs yield 1
    // and 4 records.
    for (const auto &c : std::vector<Case>{{{{0, 30.0}}, 21}, {{{2, 5.0}}, 1}, {{{2, 12.5}}, 4}}) {
        const auto outputs = segment(*segmenter, voxtrel::testing::speakerTurns(c.turns));
        ASSERT_EQ(outputs.size(), 1u);
        const auto records = embedder->embed(outputs[0]);
        ASSERT_EQ(records.size(), c.records);
        for (size_t w = 0; w < records.size(); ++w) {
            // Only one speaker talks, so records come one per window in window order.
            EXPECT_EQ(records[w].windowIndex, static_cast<int64_t>(w));
            EXPECT_EQ(records[w].speakerIndex, c.turns[0].first);
            // -1 means no cluster has been assigned yet.
            EXPECT_EQ(records[w].clusterId, -1);
            EXPECT_EQ(records[w].activeFrames.size(), 589u);
            ASSERT_TRUE(records[w].pldaEmbedding);
            EXPECT_EQ(records[w].pldaEmbedding->size(), 128u);
            EXPECT_EQ(records[w].embedding.size(), 32u);
        }
        EXPECT_GT(records[0].nonOverlappedFrameRatio, 0.2f);
    }
}

TEST_F(SpeakerModels, EmbeddingsTellSpeakersApart) {
    auto segmenter = segmenterIn(root());
    segmenter->loadModel(false);
    auto embedder = embedderIn(root(), false);
    embedder->loadModel(false);
    std::vector<std::vector<float>> first;
    for (int speaker = 0; speaker < 3; ++speaker) {
        const auto records = embedder->embed(segment(*segmenter, voxtrel::testing::speakerTone(speaker, 30))[0]);
        ASSERT_FALSE(records.empty());
        // Built without a PLDA model, so only the raw embedding is present.
        EXPECT_FALSE(records[0].pldaEmbedding); // no PLDA model
        first.push_back(records[0].embedding);
    }
    auto cosine = [](const std::vector<float> &a, const std::vector<float> &b) {
        double dot = 0, na = 0, nb = 0;
        // Accumulated in double. The test expects a cosine near 0 between speakers, meaning nearly
        // orthogonal embeddings.
        for (size_t i = 0; i < a.size(); ++i) dot += a[i] * b[i], na += a[i] * a[i], nb += b[i] * b[i];
        return dot / std::sqrt(na * nb);
    };
    EXPECT_LT(cosine(first[0], first[1]), 0.1);
    EXPECT_LT(cosine(first[1], first[2]), 0.1);
}

TEST_F(SpeakerModels, OverlappedFramesLeaveTheEmbeddingsAndTheirRatios) {
    auto segmenter = segmenterIn(root());
    segmenter->loadModel(false);
    auto embedder = embedderIn(root(), false);
    embedder->loadModel(false);
    // Speaker 0 alone for 15 s, then speakers 0 and 1 together: window 10 (10-20 s) is half
    // overlapped for speaker 0 and wholly for speaker 1, window 15 wholly for both.
    const auto audio = voxtrel::testing::speakerTurns({{0, 15.0}, {voxtrel::testing::bothFirstSpeakers, 15.0}});
    const auto records = embedder->embed(segment(*segmenter, audio)[0]);
    // Returns -1 when the pair is missing, so the following expectation fails as well.
    auto ratio = [&](int64_t window, int64_t speaker) {
        for (const auto &r : records)
            if (r.windowIndex == window && r.speakerIndex == speaker) return r.nonOverlappedFrameRatio;
        ADD_FAILURE() << "no record of speaker " << speaker << " in window " << window;
        return -1.0f;
    };
    // Tolerance of two frames out of 589 allows for the frames on the turn boundary.
    const float twoFrames = 2.0f / 589.0f;
    EXPECT_NEAR(ratio(0, 0), 1.0f, twoFrames);
    EXPECT_NEAR(ratio(10, 0), 0.5f, twoFrames);
    EXPECT_NEAR(ratio(10, 1), 0.0f, twoFrames);
    // Window 15 spans 15-25 s, all of it with both speakers, so no frame is free of overlap.
    EXPECT_EQ(ratio(15, 0), 0.0f);
    EXPECT_EQ(ratio(15, 1), 0.0f);
    // Windows 0-4 end by 14 s, before speaker 1 starts at 15 s.
    for (const auto &r : records) EXPECT_FALSE(r.windowIndex < 5 && r.speakerIndex == 1) << r.windowIndex;
    // Speaker 0's embedding in the half-overlapped window comes from its clean half only.
    auto embedding = [&](int64_t window) {
        for (const auto &r : records)
            if (r.windowIndex == window && r.speakerIndex == 0) return r.embedding;
        return std::vector<float>{};
    };
    // The clean half of window 10 has the same level as window 0, so their embeddings nearly
    // coincide.
    EXPECT_LT(cosineDistance(embedding(10), embedding(0)), 0.01f);
}

TEST_F(SpeakerModels, EmbedderRejectsAFailedChunk) {
    auto embedder = embedderIn(root());
    embedder->loadModel(false);
    try {
        // A failed chunk carries no model outputs.
        embedder->embed(SpeakerSegmenterOutput::failed(0, 21, 30.0f, 58.9f, 16000.0f));
        FAIL();
    } catch (const VoxtrelError &error) {
        EXPECT_STREQ(error.what(), "Missing required segmenter model output");
    }
}

TEST_F(SpeakerModels, PackageFormLoads) {
    testsupport::TemporaryDirectory folder;
    SpeakerModelSpec spec;
    spec.segmenterAsPackage = true;
    voxtrel::testing::writeSpeakerModels(folder.path(), spec);
    // The package form is read through the model file inside it.
    auto segmenter = segmenterIn(folder.path(), true, "SpeakerSegmenter.mlpackage/Data/com.apple.CoreML/model.mlmodel");
    segmenter->loadModel(false);
    EXPECT_FLOAT_EQ(segmenter->secondsPerWindow(), 10.0f);
}

// Each spec writes a broken model set into its own folder. A broken segmenter must fail its load,
// and a broken embedder or PLDA must fail loadModel and stay unloaded, each with
// invalidModelOutput rather than a crash.
TEST(HostileSpeakerModels, AreRejectedNotCrashing) {
    struct Case {
        const char *name;
        SpeakerModelSpec spec;
        bool segmenterFails;
    };
    std::vector<Case> cases;
    {
        SpeakerModelSpec s;
        // With one window, the builder's step becomes the whole chunk.
        s.windows = 1;
        cases.push_back({"one window", s, true});
    }
    {
        SpeakerModelSpec s;
        s.segmenterOverlapOutput = false;
        cases.push_back({"no overlap output", s, true});
    }
    {
        SpeakerModelSpec s;
        // With windows as long as the chunk, the step is (480000 - 480000) / 20 = 0.
        s.windowSamples = 480000;
        cases.push_back({"window as long as the chunk", s, true});
    }
    {
        SpeakerModelSpec s;
        s.embedderOutput = false;
        cases.push_back({"no embeddings output", s, false});
    }
    {
        SpeakerModelSpec s;
        s.pldaVarianceTable = false;
        cases.push_back({"no variance table", s, false});
    }
    for (const auto &c : cases) {
        testsupport::TemporaryDirectory folder;
        voxtrel::testing::writeSpeakerModels(folder.path(), c.spec);
        if (c.segmenterFails) {
            EXPECT_EQ(kindOf([&] { segmenterIn(folder.path())->loadModel(false); }),
                      VoxtrelError::Kind::invalidModelOutput)
                << c.name;
        } else {
            auto embedder = embedderIn(folder.path());
            EXPECT_EQ(kindOf([&] { embedder->loadModel(false); }), VoxtrelError::Kind::invalidModelOutput) << c.name;
            EXPECT_FALSE(embedder->isLoaded()) << c.name;
        }
    }
}

TEST(HostileSpeakerModels, TooFewMaskRowsFailTheChunk) {
    testsupport::TemporaryDirectory folder;
    SpeakerModelSpec spec;
    // 60 rows are fewer than the 63 needed for 21 windows times 3 speakers. Loading still
    // succeeds, but embedding a chunk fails.
    spec.maskRows = 60;
    voxtrel::testing::writeSpeakerModels(folder.path(), spec);
    auto segmenter = segmenterIn(folder.path());
    segmenter->loadModel(false);
    auto embedder = embedderIn(folder.path());
    embedder->loadModel(false);
    const auto outputs = segment(*segmenter, voxtrel::testing::speakerTone(0, 30));
    EXPECT_EQ(kindOf([&] { embedder->embed(outputs[0]); }), VoxtrelError::Kind::invalidModelOutput);
}
