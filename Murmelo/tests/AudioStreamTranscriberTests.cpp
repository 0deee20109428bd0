#include "PipelineFakes.h"

#include "Murmelo/Audio/AudioStreamTranscriber.h"
#include "VentrixCore/Core/Logging.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

constexpr int64_t END = 50257;

struct StreamFixture {
    std::shared_ptr<WhisperTokenizerWrapper> tokenizer = makeFakeTokenizer();
    std::shared_ptr<FakeAudioProcessing> audio = std::make_shared<FakeAudioProcessing>();
    std::shared_ptr<FakeTextDecoder> decoder = std::make_shared<FakeTextDecoder>();
    std::shared_ptr<AudioStreamTranscriber> transcriber;
    std::vector<std::pair<AudioStreamTranscriber::State, AudioStreamTranscriber::State>> changes;
    std::mutex changesMutex;
    /// Also told every new state, outside the record's lock (it may act on the transcriber).
    std::function<void(const AudioStreamTranscriber::State &)> onChange;

    explicit StreamFixture(bool useVAD = false) {
        decoder->setTokenizer(tokenizer);
        // Five segments of one second each: text between timestamp pairs.
        decoder->script = [](int, const DecodingInputs &inputs, const DecodingOptions &) {
            auto tokens = inputs.initialPrompt;
            for (int i = 0; i < 5; ++i) {
                if (i > 0) tokens.push_back(timeToken(i));
                tokens.push_back(1 + i);
                tokens.push_back(timeToken(i + 1));
            }
            tokens.push_back(END);
            return windowResult(tokens);
        };
        transcriber = AudioStreamTranscriber::create(
            std::make_shared<FakeAudioEncoder>(), std::make_shared<FakeFeatureExtractor>(),
            std::make_shared<SegmentSeeker>(), decoder, tokenizer, audio, DecodingOptions{}, 2, 0.3f, 60, useVAD,
            [this](const AudioStreamTranscriber::State &before, const AudioStreamTranscriber::State &after) {
                {
                    std::lock_guard lock(changesMutex);
                    changes.emplace_back(before, after);
                }
                if (onChange) onChange(after);
            });
    }
};

TranscriptionProgress progressWith(std::vector<int64_t> tokens, std::optional<float> average = std::nullopt) {
    TranscriptionProgress progress;
    progress.tokens = std::move(tokens);
    progress.avgLogprob = average;
    return progress;
}

/// Runs the transcriber's loop to its end. A loop that never ends is a deadlock: the process stops
/// with a message instead of waiting for the suite's time limit.
void runLoopToItsEnd(StreamFixture &f, const std::function<void()> &whileRunning) {
    auto finished = std::async(std::launch::async, [&] { f.transcriber->startStreamTranscription(); });
    whileRunning();
    if (finished.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "the streaming transcriber's loop did not end: deadlock\n");
        std::_Exit(1);
    }
    finished.get();
}

} // namespace

TEST(AudioStreamTranscriber, EarlyStopDecision) {
    std::vector<int64_t> repetitive(60, 7);
    const auto options = DecodingOptions{};
    EXPECT_FALSE(AudioStreamTranscriber::earlyStopDecision(progressWith(repetitive), options, 60).has_value());
    repetitive.push_back(7);
    EXPECT_EQ(AudioStreamTranscriber::earlyStopDecision(progressWith(repetitive), options, 60), false);
    // Without a compression threshold there is no compression test at all.
    const auto noThreshold = DecodingOptions::make({.compressionRatioThreshold = std::nullopt});
    EXPECT_FALSE(AudioStreamTranscriber::earlyStopDecision(progressWith(repetitive), noThreshold, 60).has_value());
    EXPECT_EQ(AudioStreamTranscriber::earlyStopDecision(progressWith({1, 2}, -2.0f), options, 60), false);
    EXPECT_FALSE(AudioStreamTranscriber::earlyStopDecision(progressWith({1, 2}, -0.5f), options, 60).has_value());
}

TEST(AudioStreamTranscriber, PassesConfirmAllButTheNewestSegments) {
    StreamFixture f;
    f.audio->append(std::vector<float>(16000, 0.0f));
    f.transcriber->processNewAudio();
    EXPECT_TRUE(f.decoder->calls.empty());
    EXPECT_EQ(f.transcriber->state().currentText, "Waiting for speech...");

    f.audio->append({0.0f});
    f.transcriber->processNewAudio();
    ASSERT_EQ(f.decoder->calls.size(), 1u);
    auto state = f.transcriber->state();
    EXPECT_EQ(state.lastBufferSize, 16001);
    ASSERT_EQ(state.confirmedSegments.size(), 3u);
    ASSERT_EQ(state.unconfirmedSegments.size(), 2u);
    EXPECT_EQ(state.lastConfirmedSegmentEndSeconds, 3.0f);
    EXPECT_EQ(state.currentText, "");

    // The next pass starts at the confirmed end; segments already confirmed are not added again.
    f.audio->append(std::vector<float>(60000, 0.0f));
    f.transcriber->processNewAudio();
    state = f.transcriber->state();
    EXPECT_EQ(state.confirmedSegments.size(), 6u);
    EXPECT_EQ(state.lastConfirmedSegmentEndSeconds, 6.0f);
}

TEST(AudioStreamTranscriber, SilentMicrophoneWithVoiceDetectionRunsNoPass) {
    StreamFixture f(true);
    f.audio->append(std::vector<float>(40000, 0.0f));
    f.audio->energy = std::vector<float>(40, 0.0f);
    f.transcriber->processNewAudio();
    EXPECT_TRUE(f.decoder->calls.empty());
    EXPECT_EQ(f.transcriber->state().currentText, "Waiting for speech...");
}

TEST(AudioStreamTranscriber, ProgressMovesFinishedWindowsToUnconfirmedText) {
    StreamFixture f;
    TranscriptionProgress progress;
    progress.text = " a longer partial text";
    f.transcriber->applyProgress(progress);
    progress.text = " next";
    f.transcriber->applyProgress(progress);
    auto state = f.transcriber->state();
    EXPECT_EQ(state.unconfirmedText, (std::vector<std::string>{" a longer partial text"}));
    EXPECT_EQ(state.currentText, " next");

    progress.text = "";
    progress.timings.totalDecodingFallbacks = 1;
    f.transcriber->applyProgress(progress);
    state = f.transcriber->state();
    EXPECT_EQ(state.unconfirmedText.size(), 1u);
    EXPECT_EQ(state.currentFallbacks, 1);
}

TEST(AudioStreamTranscriber, SessionLifecycle) {
    StreamFixture f;
    f.audio->append(std::vector<float>(20000, 0.0f));
    std::thread loop([&] { f.transcriber->startStreamTranscription(); });
    while (f.transcriber->state().lastBufferSize == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A second start while recording returns at once without a second capture.
    f.transcriber->startStreamTranscription();
    EXPECT_EQ(f.audio->starts, 1);
    // Buffer energies reach the state through the capture callback.
    f.audio->energy = {0.5f};
    f.audio->callback({0.0f});
    f.transcriber->stopStreamTranscription();
    loop.join();
    EXPECT_FALSE(f.transcriber->state().isRecording);
    EXPECT_EQ(f.audio->stops, 1);
    {
        std::lock_guard lock(f.changesMutex);
        EXPECT_TRUE(std::any_of(f.changes.begin(), f.changes.end(),
                                [](const auto &c) { return c.second.bufferEnergy == std::vector<float>{0.5f}; }));
    }

    // A new session starts from a fresh state.
    {
        std::lock_guard lock(f.audio->mutex);
        f.audio->captured.clear();
    }
    std::thread again([&] { f.transcriber->startStreamTranscription(); });
    while (!f.transcriber->state().isRecording) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(f.transcriber->state().confirmedSegments.empty());
    EXPECT_EQ(f.transcriber->state().lastBufferSize, 0);
    f.transcriber->stopStreamTranscription();
    again.join();
}

// Stopping from the state callback, the natural reaction to what it reports, ends the session:
// the callback runs with no lock of the transcriber held. A change made on the capture thread is
// reported from the transcriber's loop, so stopping from that report never stops capture from
// its own thread.
TEST(AudioStreamTranscriber, StateCallbackMayStopTheTranscriber) {
    {
        StreamFixture f;
        f.audio->append(std::vector<float>(20000, 0.0f));
        f.onChange = [&](const AudioStreamTranscriber::State &state) {
            if (!state.confirmedSegments.empty() && state.isRecording) f.transcriber->stopStreamTranscription();
        };
        runLoopToItsEnd(f, [] {});
        EXPECT_FALSE(f.transcriber->state().isRecording);
        EXPECT_EQ(f.transcriber->state().confirmedSegments.size(), 3u);
        EXPECT_EQ(f.audio->stops, 1);
    }
    {
        StreamFixture f;
        std::atomic<bool> reportedOnCaptureThread{false};
        std::thread::id captureThread;
        f.onChange = [&](const AudioStreamTranscriber::State &state) {
            if (state.bufferEnergy == std::vector<float>{0.5f} && state.isRecording) {
                if (std::this_thread::get_id() == captureThread) reportedOnCaptureThread = true;
                f.transcriber->stopStreamTranscription();
            }
        };
        runLoopToItsEnd(f, [&] {
            // The loop polls once capture has started.
            while (f.transcriber->state().currentText != "Waiting for speech...")
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            f.audio->energy = {0.5f};
            captureThread = std::this_thread::get_id();
            f.audio->callback({0.0f}); // as the capture thread delivers a buffer
        });
        EXPECT_FALSE(reportedOnCaptureThread);
        EXPECT_FALSE(f.transcriber->state().isRecording);
        EXPECT_EQ(f.audio->stops, 1);
        std::lock_guard lock(f.changesMutex);
        EXPECT_EQ(std::count_if(f.changes.begin(), f.changes.end(),
                                [](const auto &c) {
                                    return c.second.bufferEnergy == std::vector<float>{0.5f} &&
                                           c.first.bufferEnergy.empty();
                                }),
                  1)
            << "the energy change is reported once";
    }
}
