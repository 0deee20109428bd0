/*
 * Tests the engine's transcribeIncrementally over an IncrementalAudioStream read from a WAV file
 * of tone bursts. The stream hands out chunks under a controller that counts active chunks. A
 * chunk's completionSignal gives its slot back, so the loader can queue the next one. The engine
 * passes each chunk's samples and offset to its array step, which is recorded and can be replaced
 * through onArray. It then moves each result by the chunk's start and sorts all results by seek
 * time. The tests cover placement and sorting, the early rejection of clip timestamps, cleanup
 * after a failing chunk, empty and unreadable files, and the flag that turns state reporting off.
 */
#include "LogCapture.h"
#include "RecordingEngine.h"

#include "Murmelo/Audio/AudioProcessor.h"
#include "Murmelo/Audio/EnergyVAD.h"
#include "Murmelo/Audio/IncrementalAudioStream.h"
#include "Murmelo/Engine/WhisperError.h"
#include "testing/TemporaryDirectory.h"
#include "testing/WavFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

using namespace murmelo;
using namespace murmelo::testing;
using testsupport::TemporaryDirectory;
using testsupport::WavFile;

namespace {

using State = TranscriptionState;

/// `seconds` of 2.5-s tone bursts with 0.5-s pauses at 16 kHz, so the loader has quiet places to cut.
std::filesystem::path burstFile(const std::filesystem::path &folder, int seconds) {
    // At 16 kHz, 12 s gives 192000 samples.
    std::vector<float> samples(size_t(seconds) * 16000);
    // Each 3-s period has 2.5 s of tone followed by 0.5 s of silence (samples 40000–47999 of each
    // 48000).
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 48000) >= 40000 ? 0.0f : 0.3f * float(std::sin(double(i) * 0.2));
    // The name is fixed, so each test's temporary folder holds only one burst file.
    const auto path = folder / "bursts.wav";
    WavFile::write(path, samples, 16000);
    return path;
}

/// Chunks of at most 3 s, read 7 s at a time, two handed out at a time.
std::unique_ptr<IncrementalAudioStream> streamOf(const std::filesystem::path &path) {
    // The arguments are: sum the channels, read 7 s at a time, hand out two chunks at a time, cap
    // each chunk at 48000 samples (3 s at 16 kHz), and use an EnergyVAD to find quiet cut points.
    return AudioProcessor::loadAudioIncrementally(path.string(), AudioInputOptions::SumChannels{}, 7.0, 2, 48000,
                                                  std::make_shared<EnergyVAD>());
}

std::shared_ptr<RecordingEngine> makeEngine() {
    MurmeloConfig config;
    config.verbose = false;
    return std::make_shared<RecordingEngine>(config);
}

} // namespace

TEST(EngineIncrementalTranscription, MovesEachChunksResultsToItsPlaceAndSortsBySeekTime) {
    TemporaryDirectory dir;
    auto stream = streamOf(burstFile(dir.path(), 12));
    auto engine = makeEngine();
    StateRecorder recorder;
    recorder.attach(*engine);
    // Each call returns one result naming its offset. On the second call, whose offset is nonzero,
    // one extra result is added.
    engine->onArray = [&](const std::vector<float> &, int64_t offset, const DecodingProgressCallback &) {
        Murmelo::Results results{RecordingEngine::madeResult("at " + std::to_string(offset))};
        // A result that claims to start before the chunk does: it must come back first.
        if (offset > 0 && engine->arrayCalls().size() == 2) {
            // Before the move, its seek time is -offset/16000 - 0.25 s. Adding the chunk's start
            // of offset/16000 s leaves -0.25 s, earlier than every chunk's result, so sorting puts
            // it first.
            results.push_back(RecordingEngine::madeResult("early", -float(offset) / 16000.0f - 0.25f));
        }
        return results;
    };
    const auto options = DecodingOptions::make({.wordTimestamps = true});

    // true turns state reporting on. The silent-mode test passes false.
    const auto results = engine->transcribeIncrementally(*stream, options, nullptr, true);

    const auto calls = engine->arrayCalls();
    // 12 s in chunks of at most 3 s needs at least four calls.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(recorder.states, (std::vector<State>{State::transcribing, State::finished}));
    EXPECT_EQ(stream->controller()->activeChunks(), 0); // every chunk was signalled done
    // One result per call, plus the early one at the front.
    ASSERT_EQ(results.size(), calls.size() + 1);
    EXPECT_EQ(results[0]->text(), "early");
    EXPECT_FLOAT_EQ(*results[0]->seekTime(), -0.25f);
    for (size_t i = 0; i < calls.size(); ++i) {
        const auto &call = calls[i];
        EXPECT_FALSE(call.hadSegmentCallback);
        EXPECT_EQ(call.options, options);
        if (i > 0) {
            // Chunks are contiguous: each one starts where the previous chunk's samples end.
            EXPECT_EQ(call.offset, calls[i - 1].offset + int64_t(calls[i - 1].sampleCount));
        }
        const auto &result = results[i + 1];
        const float seconds = float(call.offset) / 16000.0f;
        EXPECT_EQ(result->text(), "at " + std::to_string(call.offset));
        // The result's seek time becomes the chunk's start in seconds.
        EXPECT_FLOAT_EQ(*result->seekTime(), seconds);
        const auto segment = result->segments().at(0);
        EXPECT_EQ(segment.seek, call.offset);
        // madeResult's segment spans 0.5–1.5 s within its chunk. A chunk at offset 48000 (3 s)
        // therefore gives 3.5–4.5 s, and its first word is shifted by the same amount.
        EXPECT_FLOAT_EQ(segment.start, 0.5f + seconds);
        EXPECT_FLOAT_EQ(segment.end, 1.5f + seconds);
        EXPECT_FLOAT_EQ(segment.words->at(0).start, 0.5f + seconds);
        EXPECT_FLOAT_EQ(segment.words->at(0).end, 1.5f + seconds);
    }
}

TEST(EngineIncrementalTranscription, ClipTimestampsAreRejectedBeforeAnythingIsReadOrReported) {
    TemporaryDirectory dir;
    auto stream = streamOf(burstFile(dir.path(), 4));
    auto engine = makeEngine();
    StateRecorder recorder;
    recorder.attach(*engine);
    try {
        // Clip timestamps are refused for incremental loading before any chunk is taken from the
        // stream.
        engine->transcribeIncrementally(*stream, DecodingOptions::make({.clipTimestamps = {1.0f}}), nullptr, true);
        FAIL() << "clip timestamps were accepted";
    } catch (const WhisperError &error) {
        EXPECT_EQ(error.errorCase(), WhisperError::Case::transcriptionFailed);
        EXPECT_EQ(std::string(error.what()), "clipTimestamps is not supported with AudioLoadingMode.incremental. Use .fullFile, or "
                                             "transcribe the desired range as a separate call.");
    }
    // Neither a state nor an array call was produced.
    EXPECT_TRUE(recorder.states.empty());
    EXPECT_TRUE(engine->arrayCalls().empty());
    const auto first = stream->next(); // the stream is untouched
    ASSERT_TRUE(first);
    // The first chunk still starts at sample 0, which shows the engine consumed nothing.
    EXPECT_EQ(first->audioChunk.seekOffsetIndex, 0);
    // Signalling the chunk done returns its slot to the controller before the stream is destroyed.
    first->completionSignal();
}

TEST(EngineIncrementalTranscription, AFailedChunkDiscardsEverythingAndStillSignalsItsCompletion) {
    TemporaryDirectory dir;
    auto stream = streamOf(burstFile(dir.path(), 12));
    auto engine = makeEngine();
    StateRecorder recorder;
    recorder.attach(*engine);
    engine->onArray = [&](const std::vector<float> &, int64_t, const DecodingProgressCallback &) -> Murmelo::Results {
        // The failure is placed on the second chunk.
        if (engine->arrayCalls().size() == 2) {
            // The loader has queued the next chunk (its slot taken) before this one fails.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (stream->controller()->activeChunks() < 2 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            EXPECT_EQ(stream->controller()->activeChunks(), 2);
            throw WhisperError::decodingFailed("window failed");
        }
        return {RecordingEngine::madeResult("kept")};
    };
    try {
        engine->transcribeIncrementally(*stream, std::nullopt, nullptr, true);
        FAIL() << "the chunk's error did not reach the caller";
    } catch (const WhisperError &error) {
        EXPECT_EQ(error.errorCase(), WhisperError::Case::decodingFailed);
        EXPECT_EQ(std::string(error.what()), "window failed");
    }
    EXPECT_EQ(engine->arrayCalls().size(), 2u); // nothing read after the failure
    // The failing run still reports finished after transcribing.
    EXPECT_EQ(recorder.states, (std::vector<State>{State::transcribing, State::finished}));
    // Every slot is back: the failed chunk's and the queued chunk's that nobody took.
    EXPECT_EQ(stream->controller()->activeChunks(), 0);
    // After the failure, the controller is terminated as well as emptied.
    EXPECT_TRUE(stream->controller()->isTerminated());
}

TEST(EngineIncrementalTranscription, EmptyOrUnreadableStreamsAndSilentMode) {
    TemporaryDirectory dir;
    const auto empty = dir.path() / "empty.wav";
    // A WAV file with no samples.
    WavFile::write(empty, {}, 16000);
    const auto unreadable = dir.path() / "noise.wav";
    // Plain text under a .wav name, which the loader cannot read as audio.
    std::ofstream(unreadable) << "this is not a wave file";
    auto engine = makeEngine();
    StateRecorder recorder;
    recorder.attach(*engine);

    auto emptyStream = streamOf(empty);
    // An empty file yields no results, yet both states are still reported.
    EXPECT_TRUE(engine->transcribeIncrementally(*emptyStream, std::nullopt, nullptr, true).empty());
    EXPECT_EQ(recorder.states, (std::vector<State>{State::transcribing, State::finished}));

    recorder.states.clear();
    auto unreadableStream = streamOf(unreadable);
    // The read error reaches the caller as a WhisperError, after transcribing and finished have
    // been reported.
    EXPECT_THROW(engine->transcribeIncrementally(*unreadableStream, std::nullopt, nullptr, true), WhisperError);
    EXPECT_EQ(recorder.states, (std::vector<State>{State::transcribing, State::finished}));

    // With state reporting off (the file batch's way) nothing is reported, on success or failure.
    recorder.states.clear();
    auto silentStream = streamOf(burstFile(dir.path(), 4));
    // false turns state reporting off.
    const auto silentResults = engine->transcribeIncrementally(*silentStream, std::nullopt, nullptr, false);
    // The empty and unreadable runs made no array calls, so every recorded call belongs to this
    // run, with one result per chunk.
    EXPECT_EQ(silentResults.size(), engine->arrayCalls().size());
    EXPECT_FALSE(silentResults.empty());
    auto silentFailure = streamOf(unreadable);
    EXPECT_THROW(engine->transcribeIncrementally(*silentFailure, std::nullopt, nullptr, false), WhisperError);
    EXPECT_TRUE(recorder.states.empty());
}
