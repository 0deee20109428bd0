/*
 * Tests how the engine transcribes a list of audio files, either loading each whole file first or
 * streaming files incrementally, and checks that each path gets its own outcome in path order. A
 * missing or refused file fails only its own entry. RecordingEngine's onArray and onArrayBatch
 * hooks stand in for real transcription; by default a result's text is the array's sample count.
 * The tone files' lengths tell which file a call serves, StateRecorder collects the reported
 * transcription states, and LogCapture catches the timing summaries. Further checks cover worker
 * counts, a batch answer that cannot be matched to the files, and an engine released by its owner
 * during a batch.
 */
#include "LogCapture.h"
#include "RecordingEngine.h"
#include "ScriptedSpeechEngine.h"

#include "Murmelo/Engine/WhisperError.h"
#include "testing/TemporaryDirectory.h"
#include "testing/WavFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>

using namespace murmelo;
using namespace murmelo::testing;
using testsupport::TemporaryDirectory;
using testsupport::WavFile;

namespace {

using State = TranscriptionState;

// Whole-file mode: the expectations below show every readable file loaded before one batch call,
// and audio loading time counted instead of audio processing time.
const AudioInputOptions fullFile(AudioInputOptions::SumChannels{}, AudioInputOptions::FullFile{});
// The second field is the incremental chunk buffer size; the refused options further down show
// that 0 is rejected.
const AudioInputOptions incremental(AudioInputOptions::SumChannels{}, AudioInputOptions::Incremental{120.0, 2});

/// File i holds 0.5 s + i × 0.1 s of tone, so each call tells by its length which file it serves.
std::vector<std::string> toneFiles(const std::filesystem::path &folder, size_t count) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < count; ++i) {
        const auto path = folder / ("tone" + std::to_string(i) + ".wav");
        // At 16000 Hz, file i holds 8000 + 1600 × i samples, e.g. 9600 for file 1.
        WavFile::write(path, WavFile::sine(440, 0.5 + 0.1 * double(i), 16000), 16000);
        paths.push_back(path.string());
    }
    return paths;
}
// Inverts toneFiles' lengths, e.g. (9600 - 8000) / 1600 = 1. Only meaningful for sample counts
// that toneFiles produced, which are never below 8000.
size_t fileIndexOf(size_t sampleCount) { return (sampleCount - 8000) / 1600; }

std::shared_ptr<RecordingEngine> makeEngine() {
    MurmeloConfig config;
    config.verbose = false;
    return std::make_shared<RecordingEngine>(config);
}

// Turns an outcome into text so that success and failure can be compared in one expectation. Only
// exceptions derived from std::exception are caught here.
std::string errorText(const Outcome<Murmelo::Results> &outcome) {
    const auto *error = std::get_if<std::exception_ptr>(&outcome);
    if (!error) return "(success)";
    try {
        std::rethrow_exception(*error);
    } catch (const std::exception &failure) {
        return failure.what();
    }
}

} // namespace

TEST(EngineFileBatch, FullFileModeGivesEachFileItsOutcomeInPathOrder) {
    TemporaryDirectory dir;
    auto paths = toneFiles(dir.path(), 2);
    const auto missing = (dir.path() / "missing.wav").string();
    paths.insert(paths.begin() + 1, missing);
    auto engine = makeEngine();
    StateRecorder recorder;
    recorder.attach(*engine);
    LogCapture log;

    const auto outcomes = engine->transcribeWithResults(paths, fullFile);

    // A single batch call holds just the two loaded files, 8000 and 9600 samples; the missing path
    // never reaches the batch.
    EXPECT_EQ(engine->batchCalls(), (std::vector<std::vector<size_t>>{{8000u, 9600u}}));
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(std::get<Murmelo::Results>(outcomes[0]).at(0)->text(), "8000");
    EXPECT_EQ(errorText(outcomes[1]), "Resource path does not exist " + missing);
    EXPECT_EQ(std::get<Murmelo::Results>(outcomes[2]).at(0)->text(), "9600");
    // Whole-file mode reports an extra convertingAudio state before transcribing.
    EXPECT_EQ(recorder.states, (std::vector<State>{State::convertingAudio, State::transcribing, State::finished}));
    EXPECT_GT(engine->currentTimings().audioLoading, 0.0);
    EXPECT_EQ(engine->currentTimings().audioProcessing, 0.0);
    EXPECT_TRUE(log.contains("Total Audio Loading and Converting Time: "));

    // The optional form keeps the places: an empty entry where the file failed.
    const auto optional = engine->transcribe(paths, fullFile);
    ASSERT_EQ(optional.size(), 3u);
    EXPECT_TRUE(optional[0] && optional[2]);
    EXPECT_FALSE(optional[1]);
}

TEST(EngineFileBatch, FullFileModeNeverReadsPastTheBatchsOutcomes) {
    TemporaryDirectory dir;
    auto paths = toneFiles(dir.path(), 3);
    const auto missing = (dir.path() / "missing.wav").string();
    paths.push_back(missing);
    auto engine = makeEngine();

    // The batch refused the whole call with one failure: every loaded file carries it.
    engine->onArrayBatch = [](const std::vector<std::vector<float>> &) {
        // A single outcome for three arrays: each loaded file is given that one failure, while the
        // missing file keeps its own error.
        return std::vector<Outcome<Murmelo::Results>>{std::make_exception_ptr(
            WhisperError::transcriptionFailed("The number of audio arrays and decoding options must be balanced."))};
    };
    auto outcomes = engine->transcribeWithResults(paths, fullFile);
    ASSERT_EQ(outcomes.size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(errorText(outcomes[i]), "The number of audio arrays and decoding options must be balanced.");
    EXPECT_EQ(errorText(outcomes[3]), "Resource path does not exist " + missing);

    // An answer with no outcome at all cannot be matched to the files either.
    engine->onArrayBatch = [](const std::vector<std::vector<float>> &) { return std::vector<Outcome<Murmelo::Results>>{}; };
    outcomes = engine->transcribeWithResults(paths, fullFile);
    ASSERT_EQ(outcomes.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        // With no outcomes at all, each loaded file gets an error naming both counts (0 returned,
        // 3 loaded).
        EXPECT_EQ(errorText(outcomes[i]), "The transcription batch returned 0 outcomes for 3 loaded audio files.");
    }
}

TEST(EngineFileBatch, IncrementalModeRunsBatchesOfTheWorkerCountOneAfterAnother) {
    TemporaryDirectory dir;
    const auto paths = toneFiles(dir.path(), 5);
    auto engine = makeEngine();
    StateRecorder recorder;
    recorder.attach(*engine);
    LogCapture log;

    // Each call waits (a while at most) until its batch partner runs too, so the order of the
    // events shows the batches.
    std::mutex lock;
    std::condition_variable changed;
    // Five files with two workers form the batches {0,1}, {2,3} and {4}, so file / 2 is the batch
    // index.
    std::vector<int> startedPerBatch(3, 0);
    std::vector<std::string> events;
    engine->onArray = [&](const std::vector<float> &samples, int64_t, const DecodingProgressCallback &callback) {
        const size_t file = fileIndexOf(samples.size());
        std::unique_lock guard(lock);
        events.push_back("start " + std::to_string(file));
        ++startedPerBatch[file / 2];
        changed.notify_all();
        // File 4 has no partner and goes on at once; the 2 s limit keeps a wrongly scheduled run
        // from waiting forever.
        changed.wait_for(guard, std::chrono::seconds(2), [&] { return startedPerBatch[file / 2] == 2 || file == 4; });
        events.push_back("end " + std::to_string(file));
        guard.unlock();
        TranscriptionProgress progress;
        progress.windowId = 7;
        // Window id 7 marks the progress reports that came through this hook.
        if (callback) callback(progress);
        return Murmelo::Results{RecordingEngine::madeResult(std::to_string(file))};
    };
    std::mutex reportLock;
    std::vector<std::pair<std::thread::id, int64_t>> reports;
    const auto callback = [&](const TranscriptionProgress &progress) -> std::optional<bool> {
        std::lock_guard guard(reportLock);
        reports.emplace_back(std::this_thread::get_id(), progress.windowId);
        return std::nullopt;
    };

    const auto outcomes =
        engine->transcribeWithResults(paths, incremental, DecodingOptions::make({.concurrentWorkerCount = 2}), callback);

    ASSERT_EQ(outcomes.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(std::get<Murmelo::Results>(outcomes[i]).at(0)->text(), std::to_string(i));
    ASSERT_EQ(events.size(), 10u);
    // Reads the file index from the event's last character, which works only while there are fewer
    // than ten files.
    const auto batchOf = [](const std::string &event) { return (event.back() - '0') / 2; };
    // Batch indices must never go down from one event to the next, which shows that the batches
    // ran one after another.
    for (size_t i = 1; i < events.size(); ++i) EXPECT_LE(batchOf(events[i - 1]), batchOf(events[i])) << events[i];
    // The second event being a start means file 1 started before file 0 ended.
    EXPECT_EQ(events[1].substr(0, 5), "start"); // both files of the first batch ran together
    EXPECT_EQ(recorder.states, (std::vector<State>{State::transcribing, State::finished}));
    EXPECT_GT(engine->currentTimings().audioProcessing, 0.0);
    EXPECT_EQ(engine->currentTimings().audioLoading, 0.0);
    EXPECT_TRUE(log.contains("Total Audio Streaming and Transcription Time: "));
    // The caller's callback is handed on unchanged and is called from the files' own threads.
    ASSERT_EQ(reports.size(), 5u);
    for (const auto &[thread, windowId] : reports) {
        EXPECT_NE(thread, std::this_thread::get_id());
        EXPECT_EQ(windowId, 7);
    }
}

TEST(EngineFileBatch, IncrementalModeWorkerCountsAndFailures) {
    TemporaryDirectory dir;
    auto paths = toneFiles(dir.path(), 3);
    const auto missing = (dir.path() / "missing.wav").string();
    paths.insert(paths.begin(), missing);
    auto engine = makeEngine();

    // A negative worker count means no limit, like 0, instead of dropping every file.
    for (const int64_t workers : {int64_t(-1), int64_t(0)}) {
        const auto outcomes = engine->transcribeWithResults(paths, incremental, DecodingOptions::make({.concurrentWorkerCount = workers}));
        ASSERT_EQ(outcomes.size(), 4u) << workers;
        // Incremental mode words a missing file differently from whole-file mode.
        EXPECT_EQ(errorText(outcomes[0]), "Audio file not found at path: " + missing);
        for (size_t i = 1; i < 4; ++i) EXPECT_EQ(std::get<Murmelo::Results>(outcomes[i]).size(), 1u);
    }

    // A loader that refuses to start fails its own file only; the batch reports its states anyway.
    StateRecorder recorder;
    recorder.attach(*engine);
    // A chunk buffer size of 0 is refused for every file, the missing one included, because this
    // error is reported before the path is looked at.
    const AudioInputOptions refused(AudioInputOptions::SumChannels{}, AudioInputOptions::Incremental{120.0, 0});
    const auto outcomes = engine->transcribeWithResults(paths, refused);
    ASSERT_EQ(outcomes.size(), 4u);
    for (const auto &outcome : outcomes) EXPECT_EQ(errorText(outcome), "Incremental chunk buffer size must be greater than 0");
    EXPECT_EQ(recorder.states, (std::vector<State>{State::transcribing, State::finished}));

    recorder.states.clear();
    // Even an empty list reports transcribing and then finished.
    EXPECT_TRUE(engine->transcribeWithResults({}, incremental).empty());
    EXPECT_EQ(recorder.states, (std::vector<State>{State::transcribing, State::finished}));
}

// An engine that no shared pointer owns (one on the stack) transcribes its files in both modes.
TEST(EngineFileBatch, AnEngineNoSharedPointerOwnsTranscribesItsFiles) {
    TemporaryDirectory dir;
    const auto paths = toneFiles(dir.path(), 2);
    MurmeloConfig config;
    config.verbose = false;
    RecordingEngine unowned(config);
    for (const auto &mode : {incremental, fullFile}) {
        const auto outcomes = unowned.transcribeWithResults(paths, mode);
        ASSERT_EQ(outcomes.size(), 2u);
        for (const auto &outcome : outcomes)
            EXPECT_EQ(errorText(outcome), "(success)");
    }
}

// An owner may let the engine go while a file batch runs (here from a file's transcription). The
// batch holds it until it has reported its end: the engine is freed only after that, in both modes.
TEST(EngineFileBatch, AnEngineLetGoDuringAFileBatchLivesUntilTheBatchEnds) {
    // The event list sits behind its own shared pointer, so it outlives the engine and can record
    // the engine's destruction.
    class LoggedEngine : public RecordingEngine {
    public:
        using RecordingEngine::RecordingEngine;
        std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
        ~LoggedEngine() override { events->push_back("destroyed"); }
    };
    TemporaryDirectory dir;
    const auto paths = toneFiles(dir.path(), 2);
    for (const auto &mode : {incremental, fullFile}) {
        MurmeloConfig config;
        config.verbose = false;
        auto owner = std::make_shared<LoggedEngine>(config);
        const auto events = owner->events;
        std::mutex lock;
        // Captures the event list rather than the engine, so the callback keeps no owner alive.
        owner->transcriptionStateCallback = [events, &lock](TranscriptionState state) {
            std::lock_guard guard(lock);
            if (state == TranscriptionState::finished) events->push_back("finished");
        };
        // The first file's transcription lets go of the only owner.
        owner->onArray = [&](const std::vector<float> &samples, int64_t, const DecodingProgressCallback &) {
            std::lock_guard guard(lock);
            owner.reset();
            return Murmelo::Results{RecordingEngine::madeResult(std::to_string(samples.size()))};
        };
        // Whole-file mode goes through this batch hook instead, which drops the owner in the same
        // way.
        owner->onArrayBatch = [&](const std::vector<std::vector<float>> &arrays) {
            owner.reset();
            std::vector<Outcome<Murmelo::Results>> outcomes;
            for (const auto &array : arrays)
                outcomes.emplace_back(Murmelo::Results{RecordingEngine::madeResult(std::to_string(array.size()))});
            return outcomes;
        };
        // A raw pointer, so the call itself owns nothing. The expected order below, finished
        // before destroyed, shows that the batch keeps the engine alive until it has reported its
        // end.
        Murmelo *engine = owner.get();
        const auto outcomes = engine->transcribeWithResults(paths, mode);
        ASSERT_EQ(outcomes.size(), 2u);
        for (const auto &outcome : outcomes)
            EXPECT_EQ(errorText(outcome), "(success)");
        EXPECT_EQ(*events, (std::vector<std::string>{"finished", "destroyed"}));
    }
}

TEST(EngineFileBatch, SpokenFilesThroughTheWholePipelineInBothModes) {
    QUILLON_REQUIRE_TOOL("espeak-ng");
    QUILLON_REQUIRE_TOOL("sox");
    TemporaryDirectory dir;
    const auto engine = makeScriptedSpeechEngine(dir.path(), fullFile);
    const std::vector<std::string> paths = {spokenFile(dir.path(), "first", 0.5).string(), (dir.path() / "missing.wav").string(),
                                            spokenFile(dir.path(), "second", 1.0).string()};

    for (const auto &input : {fullFile, incremental}) {
        // A worker count of 1 runs the incremental files one at a time.
        const auto outcomes = engine->transcribeWithResults(paths, input, DecodingOptions::make({.concurrentWorkerCount = 1}));
        ASSERT_EQ(outcomes.size(), 3u);
        for (const size_t i : {size_t(0), size_t(2)}) {
            const auto &results = std::get<Murmelo::Results>(outcomes[i]);
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0]->text(), "Hello world");
        }
        // The two modes word the missing-file error differently, so only the file name is checked.
        EXPECT_NE(errorText(outcomes[1]).find("missing.wav"), std::string::npos) << errorText(outcomes[1]);
    }
}
