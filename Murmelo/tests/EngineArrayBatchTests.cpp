#include "Murmelo/Engine/Murmelo.h"
#include "Murmelo/Engine/WhisperError.h"
#include "platform/ml/PredictionThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numeric>

using namespace murmelo;

namespace {

using Results = Murmelo::Results;

// An engine whose single-array transcription is the test's own, so batches can be watched without models.
class ScriptedEngine : public Murmelo {
public:
    using Murmelo::Murmelo;
    using Murmelo::transcribe;
    using ArrayRun = std::function<Results(int index, const DecodingProgressCallback &, const SegmentDiscoveryCallback &)>;

    ArrayRun run;
    /// Set when the engine is destroyed.
    std::shared_ptr<std::atomic<bool>> destroyed;
    ~ScriptedEngine() override {
        if (destroyed) *destroyed = true;
    }

    static std::shared_ptr<ScriptedEngine> make(ArrayRun run) {
        MurmeloConfig config;
        config.verbose = false;
        auto engine = std::make_shared<ScriptedEngine>(config);
        engine->run = std::move(run);
        return engine;
    }

    // Each test array holds its own index as its first sample.
    Results transcribe(const std::vector<float> &audioArray, const std::optional<DecodingOptions> &,
                       const DecodingProgressCallback &callback, const SegmentDiscoveryCallback &segmentCallback,
                       std::stop_token) override {
        return run(int(audioArray.at(0)), callback, segmentCallback);
    }
};

std::vector<std::vector<float>> arrays(int count) {
    std::vector<std::vector<float>> result;
    for (int i = 0; i < count; ++i) result.push_back({float(i)});
    return result;
}

Results resultSaying(const std::string &text, std::vector<TranscriptionSegment> segments = {}) {
    return {std::make_shared<TranscriptionResult>(text, std::move(segments), "en", TranscriptionTimings{})};
}

std::optional<DecodingOptions> workers(int64_t count) { return DecodingOptions::make({.concurrentWorkerCount = count}); }

std::string errorText(const Outcome<Results> &outcome) {
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(outcome));
    } catch (const std::exception &error) {
        return error.what();
    }
}

} // namespace

// Arrays run in batches of the largest worker count; the arrays of a batch all run at once, a batch
// starts only when the previous one is done, and answers come back in input order.
TEST(EngineArrayBatch, BatchesFollowTheLargestWorkerCount) {
    struct Case {
        std::vector<std::optional<DecodingOptions>> options;
        std::vector<std::vector<int>> batches;
    };
    // No count (0, below 0 or absent) means one array per core: one array more than there are
    // cores runs as a batch of every core and a batch of one.
    const int cores = platform::ml::PredictionThreads::machineThreads();
    std::vector<int> allCores(static_cast<size_t>(cores));
    std::iota(allCores.begin(), allCores.end(), 0);
    const std::vector<Case> cases = {
        {{workers(2), workers(1), workers(0), workers(1), std::nullopt}, {{0, 1}, {2, 3}, {4}}},
        {std::vector<std::optional<DecodingOptions>>(size_t(cores) + 1, std::nullopt), {allCores, {cores}}},
        {std::vector<std::optional<DecodingOptions>>(size_t(cores) + 1, workers(-1)), {allCores, {cores}}},
    };
    for (const auto &c : cases) {
        // The arrays running at once share the machine: each thread's predictions get its part.
        std::vector<int> shares(c.options.size());
        std::vector<int> batchOf(c.options.size()), started(c.batches.size()), finished(c.batches.size());
        for (size_t b = 0; b < c.batches.size(); ++b)
            for (int index : c.batches[b]) batchOf[size_t(index)] = int(b);
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> problems;
        std::vector<std::pair<int, int64_t>> windowIds;

        auto engine = ScriptedEngine::make([&](int index, const DecodingProgressCallback &callback, const Murmelo::SegmentDiscoveryCallback &) {
            const int batch = batchOf[size_t(index)];
            shares[size_t(index)] = platform::ml::PredictionThreads::forThisThread();
            {
                std::unique_lock guard(lock);
                if (batch > 0 && finished[size_t(batch - 1)] != int(c.batches[size_t(batch - 1)].size()))
                    problems.push_back("array " + std::to_string(index) + " started before the previous batch finished");
                ++started[size_t(batch)];
                changed.notify_all();
                // Every array of the batch must be running at the same time for this wait to end.
                if (!changed.wait_for(guard, std::chrono::seconds(10),
                                      [&] { return started[size_t(batch)] == int(c.batches[size_t(batch)].size()); }))
                    problems.push_back("array " + std::to_string(index) + " ran alone");
            }
            TranscriptionProgress progress;
            progress.text = std::to_string(index);
            progress.windowId = 77;
            callback(progress);
            std::lock_guard guard(lock);
            ++finished[size_t(batch)];
            return resultSaying("array " + std::to_string(index));
        });
        const auto outcomes = engine->transcribeWithOptions(arrays(int(c.options.size())), c.options, std::nullopt,
                                                            [&](const TranscriptionProgress &progress) -> std::optional<bool> {
                                                                std::lock_guard guard(lock);
                                                                windowIds.emplace_back(std::stoi(progress.text), progress.windowId);
                                                                return std::nullopt;
                                                            });
        EXPECT_EQ(problems, std::vector<std::string>{});
        ASSERT_EQ(outcomes.size(), c.options.size());
        for (size_t i = 0; i < outcomes.size(); ++i) {
            ASSERT_TRUE(std::holds_alternative<Results>(outcomes[i]));
            EXPECT_EQ(std::get<Results>(outcomes[i]).at(0)->text(), "array " + std::to_string(i));
        }
        ASSERT_EQ(windowIds.size(), c.options.size());
        for (const auto &[index, windowId] : windowIds) EXPECT_EQ(windowId, index) << "reports carry the array's index";
        const int running = int(c.batches.front().size());
        for (int share : shares)
            EXPECT_EQ(share, std::max(1, cores / running));
    }
}

// Lists that do not match give one failure and transcribe nothing; an empty list gives an empty answer.
TEST(EngineArrayBatch, MismatchedListsGiveOneFailure) {
    int runs = 0;
    auto engine = ScriptedEngine::make([&](int, const auto &, const auto &) {
        ++runs;
        return resultSaying("");
    });
    const std::string options = "The number of audio arrays and decoding options must be balanced.";
    const std::string offsets = "The number of audio arrays and seek offset indexes must be balanced.";
    struct Case {
        int arrays;
        int options;
        std::optional<std::vector<int64_t>> seekOffsets;
        std::string message;
    };
    const std::vector<Case> cases = {
        {2, 3, std::nullopt, options},
        {2, 2, std::vector<int64_t>{0}, offsets},
        {2, 3, std::vector<int64_t>{0}, options},
    };
    for (const auto &c : cases) {
        const auto outcomes = engine->transcribeWithOptions(arrays(c.arrays), std::vector<std::optional<DecodingOptions>>(size_t(c.options)),
                                                            c.seekOffsets);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(errorText(outcomes[0]), c.message);
        EXPECT_EQ(optionalSuccesses(outcomes), std::vector<std::optional<Results>>{std::nullopt});
    }
    EXPECT_TRUE(engine->transcribe(std::vector<std::vector<float>>{}).empty());
    EXPECT_EQ(runs, 0);
}

// Seek offsets move what the engine's segment callback hears, never the answers; a failing array
// fails alone.
TEST(EngineArrayBatch, SeekOffsetsShiftOnlyTheEngineSegmentCallback) {
    TranscriptionSegment segment;
    segment.start = 1.0f;
    segment.end = 2.0f;
    segment.text = " Hi";
    segment.words = std::vector<WordTiming>{WordTiming{" Hi", {1}, 1.0f, 1.5f, 0.9f}};
    auto engine = ScriptedEngine::make([&](int index, const auto &, const Murmelo::SegmentDiscoveryCallback &segmentCallback) -> Results {
        if (index == 0) throw WhisperError::decodingFailed("array 0 broke");
        segmentCallback({segment});
        return resultSaying("array 1", {segment});
    });
    std::mutex lock;
    std::vector<TranscriptionSegment> heard;
    engine->segmentDiscoveryCallback = [&](const std::vector<TranscriptionSegment> &segments) {
        std::lock_guard guard(lock);
        heard.insert(heard.end(), segments.begin(), segments.end());
    };

    const auto outcomes = engine->transcribeWithOptions(arrays(2), {std::nullopt, std::nullopt}, std::vector<int64_t>{0, 32000});
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(errorText(outcomes[0]), "array 0 broke");
    const auto kept = std::get<Results>(outcomes[1]).at(0)->segments();
    EXPECT_EQ(kept, std::vector<TranscriptionSegment>{segment});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].seek, 32000);
    EXPECT_FLOAT_EQ(heard[0].start, 3.0f);
    EXPECT_FLOAT_EQ(heard[0].end, 4.0f);
    EXPECT_FLOAT_EQ(heard[0].words->at(0).start, 3.0f);
    EXPECT_FLOAT_EQ(heard[0].words->at(0).end, 3.5f);
}

// The batch holds the engine until its last array is done: an owner that lets it go meanwhile
// frees it only once the batch has returned.
TEST(EngineArrayBatch, AnEngineLetGoDuringABatchLivesUntilTheBatchEnds) {
    std::shared_ptr<ScriptedEngine> owner;
    const auto destroyed = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> ranOnAFreedEngine{0};
    owner = ScriptedEngine::make([&](int index, const auto &, const auto &) {
        if (index == 0) owner.reset();
        if (*destroyed) ++ranOnAFreedEngine;
        return resultSaying("array " + std::to_string(index));
    });
    owner->destroyed = destroyed;
    Murmelo *engine = owner.get();
    const auto outcomes = engine->transcribeWithResults(arrays(3), workers(1));
    ASSERT_EQ(outcomes.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::get<Results>(outcomes[i]).at(0)->text(), "array " + std::to_string(i));
    EXPECT_EQ(ranOnAFreedEngine, 0);
    EXPECT_TRUE(*destroyed) << "released once the batch returned";
}

// An engine that no shared pointer owns (one on the stack) runs its batches like any other.
TEST(EngineArrayBatch, AnEngineNoSharedPointerOwnsRunsItsBatches) {
    MurmeloConfig config;
    config.verbose = false;
    ScriptedEngine unowned(config);
    unowned.run = [](int index, const auto &, const auto &) { return resultSaying("array " + std::to_string(index)); };
    const auto outcomes = unowned.transcribeWithResults(arrays(3), workers(2));
    ASSERT_EQ(outcomes.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::get<Results>(outcomes[i]).at(0)->text(), "array " + std::to_string(i));
}
