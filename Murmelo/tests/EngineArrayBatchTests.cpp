#include "Murmelo/Engine/Murmelo.h"
#include "Murmelo/Engine/WhisperError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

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
    const std::vector<Case> cases = {
        {{workers(2), workers(1), workers(0), workers(1), std::nullopt}, {{0, 1}, {2, 3}, {4}}},
        {{std::nullopt, std::nullopt, std::nullopt}, {{0, 1, 2}}},
        {{workers(-1), workers(-3), workers(-1)}, {{0, 1, 2}}}, // below zero counts like zero
    };
    for (const auto &c : cases) {
        std::vector<int> batchOf(c.options.size()), started(c.batches.size()), finished(c.batches.size());
        for (size_t b = 0; b < c.batches.size(); ++b)
            for (int index : c.batches[b]) batchOf[size_t(index)] = int(b);
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> problems;
        std::vector<std::pair<int, int64_t>> windowIds;

        auto engine = ScriptedEngine::make([&](int index, const DecodingProgressCallback &callback, const Murmelo::SegmentDiscoveryCallback &) {
            const int batch = batchOf[size_t(index)];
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

// Batches hold the engine only weakly: once everyone else has let it go, the arrays still to come fail.
TEST(EngineArrayBatch, ReleasedEngineFailsTheRemainingArrays) {
    std::shared_ptr<ScriptedEngine> owner;
    owner = ScriptedEngine::make([&](int, const auto &, const auto &) {
        owner.reset(); // the running array keeps the engine alive until it returns
        return resultSaying("first");
    });
    Murmelo *engine = owner.get();
    const auto outcomes = engine->transcribeWithResults(arrays(3), workers(1));
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(std::get<Results>(outcomes[0]).at(0)->text(), "first");
    EXPECT_EQ(errorText(outcomes[1]), "Murmelo instance was deallocated");
    EXPECT_EQ(errorText(outcomes[2]), "Murmelo instance was deallocated");
}
