/*
 * Tests how the engine transcribes a file path on its two audio loading roads. In full-file mode
 * the engine loads the whole file and passes it as one sample array, reporting convertingAudio,
 * transcribing and finished. In incremental mode the engine reads chunks bounded by the mel
 * stage's window and reports only transcribing and finished. RecordingEngine logs each array call
 * (sample count, offset, options, whether a segment callback came with it), and onArray lets a
 * test replace that step. StateRecorder collects the reported states. Failures are checked for
 * their error case and for the states reported up to them, and the load timing and memory log
 * lines must still be written.
 */
#include "LogCapture.h"
#include "RecordingEngine.h"
#include "ScriptedSpeechEngine.h"

#include "Murmelo/Engine/WhisperError.h"
#include "testing/TemporaryDirectory.h"
#include "testing/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace murmelo;
using namespace murmelo::testing;
using testsupport::TemporaryDirectory;
using testsupport::WavFile;

namespace {

using State = TranscriptionState;

// Both option sets sum the channels. This one gives the engine the whole file as a single array.
const AudioInputOptions fullFile(AudioInputOptions::SumChannels{}, AudioInputOptions::FullFile{});
// Incremental reading of 7 s of file at a time, with two chunks handed out at a time.
const AudioInputOptions incremental(AudioInputOptions::SumChannels{}, AudioInputOptions::Incremental{7.0, 2});

/// `seconds` of 2.5-s tone bursts with 0.5-s pauses at 16 kHz.
std::filesystem::path burstFile(const std::filesystem::path &folder, int seconds) {
    // One float per sample at 16 kHz. For example, 4 s gives 64000 samples, the count the
    // full-file test expects in its single call.
    std::vector<float> samples(size_t(seconds) * 16000);
    // Each 48000-sample (3-s) period holds 40000 samples of tone (2.5 s) and then 8000 of silence
    // (0.5 s), so a loader looking for quiet places finds one every 3 s.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 48000) >= 40000 ? 0.0f : 0.3f * float(std::sin(double(i) * 0.2));
    // The length is part of the name, so files of different lengths can share one temporary
    // folder.
    const auto path = folder / ("bursts" + std::to_string(seconds) + ".wav");
    WavFile::write(path, samples, 16000);
    return path;
}

/// An engine whose mel stage has 3-s windows, so that an incremental load of a few seconds of
/// audio comes in several chunks.
std::shared_ptr<RecordingEngine> makeEngine(const AudioInputOptions &options) {
    MurmeloConfig config;
    config.verbose = false;
    // A 48000-sample window is 3 s at 16 kHz. This window bounds each incremental chunk, which the
    // road-switching test checks as sampleCount <= 48000.
    config.featureExtractor = std::make_shared<WindowOnlyFeatureExtractor>(48000);
    // These options are only the engine's default. A transcribe call can still pass its own.
    config.setAudioInputConfig(options);
    return std::make_shared<RecordingEngine>(config);
}

} // namespace

TEST(EngineFileTranscription, FullFileRoadLoadsTheWholeFileAndReportsEachState) {
    TemporaryDirectory dir;
    const auto path = burstFile(dir.path(), 4);
    auto engine = makeEngine(fullFile);
    StateRecorder recorder;
    recorder.attach(*engine);
    LogCapture log;
    const auto options = DecodingOptions::make({.language = "en"});

    // No audio input options are given with the call, so the engine's full-file setting picks the
    // road.
    const auto results = engine->transcribe(path.string(), std::nullopt, options);

    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->text(), "chunk");
    EXPECT_EQ(recorder.states, (std::vector<State>{State::convertingAudio, State::transcribing, State::finished}));
    const auto calls = engine->arrayCalls();
    ASSERT_EQ(calls.size(), 1u);
    // 4 s × 16000 = 64000 samples: the whole file in one call, starting at offset 0.
    EXPECT_EQ(calls[0].sampleCount, 64000u);
    EXPECT_EQ(calls[0].offset, 0);
    EXPECT_EQ(calls[0].options, options);
    EXPECT_FALSE(calls[0].hadSegmentCallback); // the run falls back to the engine's own
    EXPECT_GT(engine->currentTimings().audioLoading, 0.0);
    EXPECT_TRUE(log.contains("Audio loading and convert time: "));
    EXPECT_TRUE(log.contains("Audio Loading and Convert - Memory usage: "));
}

TEST(EngineFileTranscription, FullFileFailuresReportTheStatesOfTheirStage) {
    TemporaryDirectory dir;
    auto engine = makeEngine(fullFile);
    StateRecorder recorder;
    recorder.attach(*engine);

    // A missing file: only the conversion was reported, and its time is still written.
    {
        LogCapture log;
        const auto missing = (dir.path() / "missing.wav").string();
        try {
            engine->transcribe(missing);
            FAIL() << "a missing file was transcribed";
        } catch (const WhisperError &error) {
            // The message names the path exactly as it was passed.
            EXPECT_EQ(error.errorCase(), WhisperError::Case::loadAudioFailed);
            EXPECT_EQ(std::string(error.what()), "Resource path does not exist " + missing);
        }
        // Loading failed before transcription began, so neither transcribing nor finished was
        // reported.
        EXPECT_EQ(recorder.states, (std::vector<State>{State::convertingAudio}));
        EXPECT_TRUE(engine->arrayCalls().empty());
        EXPECT_GT(engine->currentTimings().audioLoading, 0.0);
        EXPECT_TRUE(log.contains("Audio loading and convert time: "));
        EXPECT_TRUE(log.contains("Audio Loading and Convert - Memory usage: "));
    }

    // A failing transcription still ends with `finished`, and its error reaches the caller unchanged.
    recorder.states.clear();
    // From here on every array call throws, so the failure comes from the transcription stage
    // rather than from loading.
    engine->onArray = [](const std::vector<float> &, int64_t, const DecodingProgressCallback &) -> Murmelo::Results {
        throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");
    };
    try {
        engine->transcribe(burstFile(dir.path(), 1).string());
        FAIL() << "the transcription error was swallowed";
    } catch (const WhisperError &error) {
        EXPECT_EQ(error.errorCase(), WhisperError::Case::tokenizerUnavailable);
    }
    // Even when an error is thrown, the full sequence is reported, ending in finished.
    EXPECT_EQ(recorder.states, (std::vector<State>{State::convertingAudio, State::transcribing, State::finished}));
}

TEST(EngineFileTranscription, TheEnginesOptionsChooseTheRoadUnlessTheCallGivesItsOwn) {
    TemporaryDirectory dir;
    const auto path = burstFile(dir.path(), 12).string();
    auto engine = makeEngine(fullFile);
    StateRecorder recorder;
    recorder.attach(*engine);

    // The first call uses the engine's full-file default: one array call for all 12 s.
    engine->transcribe(path);
    EXPECT_EQ(engine->arrayCalls().size(), 1u);

    // The engine's field is read at each call: switching it switches the road.
    engine->setAudioInputOptions(incremental);
    recorder.states.clear();
    LogCapture log;
    const auto results = engine->transcribe(path);
    const auto calls = engine->arrayCalls();
    // arrayCalls still holds the earlier full-file call at index 0. At least four more come from
    // 12 s in chunks of at most 3 s (12 / 3 = 4).
    ASSERT_GE(calls.size(), 5u);
    // The incremental road reports no convertingAudio state.
    EXPECT_EQ(recorder.states, (std::vector<State>{State::transcribing, State::finished}));
    // There is one result per chunk. Calls are offset by one because index 0 belongs to the
    // earlier full-file run.
    ASSERT_EQ(results.size(), calls.size() - 1);
    for (size_t i = 1; i < calls.size(); ++i) {
        EXPECT_LE(calls[i].sampleCount, 48000u); // the mel stage's window bounds each chunk
        // Each result's seek time is its chunk's sample offset in seconds. For example, an offset
        // of 48000 gives 3.0.
        EXPECT_FLOAT_EQ(*results[i - 1]->seekTime(), float(calls[i].offset) / 16000.0f);
    }
    EXPECT_GT(engine->currentTimings().audioLoading, 0.0);
    // The incremental road logs its time and memory under streaming labels, not the
    // loading-and-convert ones.
    EXPECT_TRUE(log.contains("Audio streaming and transcription time: "));
    EXPECT_TRUE(log.contains("Audio Streaming - Memory usage: "));

    // Options given with the call win over the engine's.
    const auto before = engine->arrayCalls().size();
    // The call's own full-file options override the engine's incremental setting, for this call
    // only.
    engine->transcribe(path, fullFile);
    EXPECT_EQ(engine->arrayCalls().size(), before + 1);
    // 12 s × 16000 = 192000 samples arrive in one call.
    EXPECT_EQ(engine->arrayCalls().back().sampleCount, 12u * 16000u);
}

TEST(EngineFileTranscription, IncrementalLoaderThatRefusesToStartIsTimedAndThrown) {
    TemporaryDirectory dir;
    // A chunk duration of 0 makes the incremental loader refuse to start.
    auto engine = makeEngine(AudioInputOptions(AudioInputOptions::SumChannels{}, AudioInputOptions::Incremental{0.0, 2}));
    StateRecorder recorder;
    recorder.attach(*engine);
    LogCapture log;
    try {
        engine->transcribe(burstFile(dir.path(), 1).string());
        FAIL() << "a chunk duration of 0 was accepted";
    } catch (const WhisperError &error) {
        EXPECT_EQ(error.errorCase(), WhisperError::Case::loadAudioFailed);
        EXPECT_EQ(std::string(error.what()), "Incremental chunk duration must be greater than 0");
    }
    // The refusal comes before any state is reported or any chunk reaches the array step.
    EXPECT_TRUE(recorder.states.empty());
    EXPECT_TRUE(engine->arrayCalls().empty());
    // Even so, the streaming time and memory lines are logged.
    EXPECT_TRUE(log.contains("Audio streaming and transcription time: "));
    EXPECT_TRUE(log.contains("Audio Streaming - Memory usage: "));
}

TEST(EngineFileTranscription, SpokenFilesThroughTheWholePipelineOnBothRoads) {
    // spokenFile needs espeak-ng and sox on the machine.
    QUILLON_REQUIRE_TOOL("espeak-ng");
    QUILLON_REQUIRE_TOOL("sox");
    TemporaryDirectory dir;
    const auto engine = makeScriptedSpeechEngine(dir.path(), fullFile);
    StateRecorder recorder;
    recorder.attach(*engine);

    // This run uses the engine's full-file default.
    const auto results = engine->transcribe(spokenFile(dir.path(), "short", 0.5).string());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->text(), "Hello world");
    const auto segments = results[0]->segments();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_FLOAT_EQ(segments[0].start, 0.0f);
    // The single segment spans the first second of the file.
    EXPECT_FLOAT_EQ(segments[0].end, 1.0f);
    EXPECT_EQ(recorder.states, (std::vector<State>{State::convertingAudio, State::transcribing, State::finished}));
    // The run starts from the engine's timings, so it carries the loading time measured before it.
    EXPECT_GT(results[0]->timings().audioLoading, 0.0);
    EXPECT_DOUBLE_EQ(results[0]->timings().audioLoading, engine->currentTimings().audioLoading);

    // Over 30 s of audio comes in two chunks; the second one's results move to where it starts.
    recorder.states.clear();
    // The call's incremental options override the engine's full-file default.
    const auto chunked = engine->transcribe(spokenFile(dir.path(), "long", 32.0).string(), incremental);
    EXPECT_EQ(recorder.states, (std::vector<State>{State::transcribing, State::finished}));
    ASSERT_EQ(chunked.size(), 2u);
    EXPECT_FLOAT_EQ(chunked[0]->seekTime().value_or(-1), 0.0f);
    const float secondStart = chunked[1]->seekTime().value_or(0);
    // The cut falls after 20 s and no later than 30 s into the 32-s file, so the second chunk
    // starts within that range.
    EXPECT_GT(secondStart, 20.0f);
    EXPECT_LE(secondStart, 30.0f);
    const auto moved = chunked[1]->segments().at(0);
    // The moved segment's seek is its chunk's start in samples. For example, a start of 25.0 s
    // gives 400000.
    EXPECT_EQ(moved.seek, int64_t(secondStart * 16000.0f));
    EXPECT_FLOAT_EQ(moved.start, secondStart);
    // A segment that spans 0–1 s within its chunk becomes secondStart to secondStart + 1 s.
    EXPECT_FLOAT_EQ(moved.end, secondStart + 1.0f);
    EXPECT_EQ(chunked[1]->text(), "Hello world");
}
