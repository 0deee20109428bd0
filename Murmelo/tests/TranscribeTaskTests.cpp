/*
 * Drives TranscribeTask end to end on fakes: audio processing, feature extractor, encoder,
 * decoder, and a seeker that returns scripted seek answers. TaskFixture wires them into one task
 * and records every batch of segments the task reports through segmentDiscoveryCallback. Each test
 * runs the task on silent audio of a chosen length. It then checks the window lengths the audio
 * stage saw, the prompts, temperatures and languages passed to the decoder, and the result's
 * timings and progress. Error paths are checked by the thrown message or exception type.
 */
#include "PipelineFakes.h"

#include "Murmelo/Decoding/TranscribeTask.h"
#include "Murmelo/Engine/WhisperError.h"
#include "VentrixCore/Core/Cancellation.h"

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

// Token ids from which the expected prompts are built.
constexpr int64_t SOT = 50258, EN = 50259, DE = 50261, TRANSCRIBE = 50359, END = 50257;

struct TaskFixture {
    std::shared_ptr<WhisperTokenizerWrapper> tokenizer = makeFakeTokenizer();
    std::shared_ptr<FakeAudioProcessing> audio = std::make_shared<FakeAudioProcessing>();
    std::shared_ptr<FakeFeatureExtractor> mel = std::make_shared<FakeFeatureExtractor>();
    std::shared_ptr<FakeAudioEncoder> encoder = std::make_shared<FakeAudioEncoder>();
    std::shared_ptr<ScriptedSeeker> seeker = std::make_shared<ScriptedSeeker>();
    std::shared_ptr<FakeTextDecoder> decoder = std::make_shared<FakeTextDecoder>();
    std::shared_ptr<TranscribeTask> task;
    // One entry per callback invocation, in the order the task fired them.
    std::vector<std::vector<TranscriptionSegment>> discovered;

    TaskFixture() {
        decoder->setTokenizer(tokenizer);
        // Every window: " Hello world" from 0.00 to 2.00, no timestamp pair.
        decoder->script = [](int, const DecodingInputs &inputs, const DecodingOptions &) {
            auto tokens = inputs.initialPrompt;
            tokens.insert(tokens.end(), {1, 2, timeToken(2.0), END});
            return windowResult(tokens);
        };
        // The first two arguments are default timings and null. The fakes stay reachable through
        // the fixture, so tests can script them before run and inspect them afterwards.
        task = std::make_shared<TranscribeTask>(TranscriptionTimings{}, nullptr, audio, encoder, mel, seeker, decoder,
                                                tokenizer);
        // Capturing this binds the callback to the fixture, so the fixture must outlive every run
        // of its task.
        task->segmentDiscoveryCallback = [this](const std::vector<TranscriptionSegment> &s) { discovered.push_back(s); };
    }
};

// Runs action and returns the message of any std::exception it throws, or an empty string if it
// returns normally.
std::string errorText(const std::function<void()> &action) {
    try {
        action();
    } catch (const std::exception &error) {
        return error.what();
    }
    return "";
}

} // namespace

TEST(TranscribeTask, TenSecondsInOneWindow) {
    TaskFixture f;
    std::vector<int64_t> windowIds;
    // 160000 samples are the 10 s the timings report, at 16000 samples per second, and they fit in
    // one window.
    const auto result = f.task->run(std::vector<float>(160000, 0.0f), std::nullopt,
                                    [&](const TranscriptionProgress &p) -> std::optional<bool> {
                                        windowIds.push_back(p.windowId);
                                        return std::nullopt;
                                    });
    EXPECT_EQ(f.audio->windowLengths, (std::vector<int64_t>{160000}));
    EXPECT_EQ(result->text(), "Hello world");
    EXPECT_EQ(result->language(), "en");
    ASSERT_EQ(result->segments().size(), 1u);
    EXPECT_EQ(result->segments()[0].end, 2.0f);
    EXPECT_EQ(f.discovered.size(), 1u);
    const auto timings = result->timings();
    EXPECT_EQ(timings.inputAudioSeconds, 10.0);
    EXPECT_EQ(timings.totalAudioProcessingRuns, 1);
    EXPECT_EQ(timings.totalDecodingWindows, 1);
    EXPECT_EQ(timings.firstTokenTime, 100.0);
    EXPECT_EQ(windowIds, (std::vector<int64_t>{0}));
    // Progress is counted in samples, so a finished run reaches the full 160000.
    EXPECT_EQ(f.task->progress()->completedUnitCount(), 160000);
    // The prompt of the first window: start of transcript and the first timestamp (single language).
    EXPECT_EQ(f.decoder->calls[0].prompt, (std::vector<int64_t>{SOT, timeToken(0)}));
}

TEST(TranscribeTask, ClipsShorterThanThePaddingDecodeNothing) {
    TaskFixture f;
    // 8000 samples is half a second. No window is decoded, yet the result still carries the
    // default language and progress counts every sample as done.
    const auto result = f.task->run(std::vector<float>(8000, 0.0f), std::nullopt, nullptr);
    EXPECT_TRUE(f.decoder->calls.empty());
    EXPECT_EQ(result->text(), "");
    EXPECT_TRUE(result->segments().empty());
    EXPECT_EQ(result->language(), "en");
    EXPECT_EQ(f.task->progress()->totalUnitCount(), 8000);
    EXPECT_EQ(f.task->progress()->completedUnitCount(), 8000);
}

TEST(TranscribeTask, ClipTimestampsAndWindowLimits) {
    {
        TaskFixture f;
        // The clip runs from 5 s to 10 s, that is from sample 80000 to sample 160000. So the
        // progress total and the single window length are both 80000, and the segment's seek is
        // the clip start.
        const auto result =
            f.task->run(std::vector<float>(480000, 0.0f), DecodingOptions::make({.clipTimestamps = {5.0f, 10.0f}}), nullptr);
        EXPECT_EQ(result->timings().inputAudioSeconds, 25.0);
        EXPECT_EQ(f.task->progress()->totalUnitCount(), 80000);
        EXPECT_EQ(f.audio->windowLengths, (std::vector<int64_t>{80000}));
        EXPECT_EQ(result->segments()[0].seek, 80000);
        EXPECT_FLOAT_EQ(result->segments()[0].start, 5.0f);
    }
    {
        // The window may not move the seek further than maxWindowSeek.
        TaskFixture f;
        // The seeker asks to jump to the end of the audio. The cap of 100000 leaves a second
        // window of 480000 - 100000 = 380000 samples.
        f.seeker->answers = {{480000, true}};
        f.task->run(std::vector<float>(480000, 0.0f), DecodingOptions::make({.maxWindowSeek = 100000}), nullptr);
        ASSERT_GE(f.audio->windowLengths.size(), 2u);
        EXPECT_EQ(f.audio->windowLengths[1], 380000);
        EXPECT_EQ(f.discovered[1][0].seek, 100000);
    }
}

TEST(TranscribeTask, WindowsWithoutSegmentsAndWindowsThatDoNotAdvance) {
    TaskFixture f;
    // Window 1: no segments, seek to 32000. Window 2: the seeker gives back the window's own
    // start (a window ending on its first timestamp); the task still moves on.
    f.seeker->answers = {{32000, false}, {0, true}};
    const auto result = f.task->run(std::vector<float>(160000, 0.0f), std::nullopt, nullptr);
    ASSERT_EQ(f.decoder->calls.size(), 2u);
    // The second window starts at 32000, so it spans 160000 - 32000 = 128000 samples.
    EXPECT_EQ(f.audio->windowLengths, (std::vector<int64_t>{160000, 128000}));
    EXPECT_EQ(f.discovered.size(), 1u);
    // Only the second window yields a segment, so only that window is counted in
    // totalDecodingWindows and reported to the callback.
    EXPECT_EQ(result->timings().totalDecodingWindows, 1);
    EXPECT_EQ(result->segments().size(), 1u);
    // The window without segments still left the decoder state reset for the next one.
    EXPECT_EQ(f.decoder->calls[1].paddingMaskAtFive, -10000.0);
}

TEST(TranscribeTask, TemperatureFallback) {
    TaskFixture f;
    // Calls 0 and 1 ask for a fallback, so the third temperature in the schedule is the one
    // accepted.
    f.decoder->script = [](int call, const DecodingInputs &inputs, const DecodingOptions &) {
        auto tokens = inputs.initialPrompt;
        tokens.insert(tokens.end(), {1, 2, END});
        return windowResult(tokens, call < 2 ? std::optional<DecodingFallback>({true, "compressionRatioThreshold"})
                                              : std::nullopt);
    };
    const auto result = f.task->run(std::vector<float>(160000, 0.0f), std::nullopt, nullptr);
    ASSERT_EQ(f.decoder->calls.size(), 3u);
    EXPECT_EQ(f.decoder->calls[0].temperature, 0.0f);
    // The expected temperatures are the half-precision roundings of 0.2 and 0.4, so exact float
    // equality holds.
    EXPECT_EQ(f.decoder->calls[1].temperature, 0.199951171875f);
    EXPECT_EQ(f.decoder->calls[2].temperature, 0.39990234375f);
    EXPECT_EQ(f.decoder->calls[1].paddingMaskAtFive, -10000.0); // reset before the next try
    EXPECT_EQ(result->timings().totalDecodingFallbacks, 2);
    // Loops from all three attempts are counted, not only those of the accepted one.
    EXPECT_EQ(result->timings().totalDecodingLoops, 3 * 5);

    const auto schedule = TranscribeTask::temperatureSchedule(DecodingOptions{});
    const float expected[] = {0.0f, 0.199951171875f, 0.39990234375f, 0.599609375f, 0.7998046875f, 1.0f};
    ASSERT_EQ(schedule.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(float16::toFloat(schedule[i]), expected[i]);
    // A negative fallback count is treated as none, which leaves only the first temperature.
    EXPECT_EQ(TranscribeTask::temperatureSchedule(DecodingOptions::make({.temperatureFallbackCount = -3})).size(), 1u);

    // With no fallback tries left, the failing result is returned as it is.
    TaskFixture once;
    once.decoder->script = [](int, const DecodingInputs &inputs, const DecodingOptions &) {
        auto tokens = inputs.initialPrompt;
        tokens.insert(tokens.end(), {1, END});
        return windowResult(tokens, DecodingFallback{true, "logProbThreshold"});
    };
    const auto single =
        once.task->run(std::vector<float>(160000, 0.0f), DecodingOptions::make({.temperatureFallbackCount = 0}), nullptr);
    // A fallback count of 0 gives a one-entry schedule, so the decoder runs once, and the fallback
    // it asked for is still counted.
    EXPECT_EQ(once.decoder->calls.size(), 1u);
    EXPECT_EQ(single->timings().totalDecodingFallbacks, 1);
}

TEST(TranscribeTask, LanguageDetectionOnMultilingualModels) {
    TaskFixture f;
    f.decoder->setIsModelMultilingual(true);
    f.decoder->detected = "de";
    // detectLanguage only has an effect on a multilingual decoder, as the third run shows.
    const auto options = DecodingOptions::make({.detectLanguage = true});
    const auto result = f.task->run(std::vector<float>(160000, 0.0f), options, nullptr);
    EXPECT_EQ(f.decoder->detections, 1);
    EXPECT_EQ(f.decoder->calls[0].language, "de");
    // The detected language follows the start token in the prompt, then come the transcribe token
    // and the first timestamp.
    EXPECT_EQ(f.decoder->calls[0].prompt, (std::vector<int64_t>{SOT, DE, TRANSCRIBE, timeToken(0)}));
    EXPECT_EQ(result->language(), "de");

    // A failing detection decodes without a language; the window's own language is kept.
    TaskFixture failing;
    failing.decoder->setIsModelMultilingual(true);
    failing.decoder->detectionFails = true;
    const auto plain = failing.task->run(std::vector<float>(160000, 0.0f), options, nullptr);
    EXPECT_FALSE(failing.decoder->calls[0].language.has_value());
    // Without a detected language the prompt uses EN, and the result reports en.
    EXPECT_EQ(failing.decoder->calls[0].prompt, (std::vector<int64_t>{SOT, EN, TRANSCRIBE, timeToken(0)}));
    EXPECT_EQ(plain->language(), "en");

    // Single-language models never detect.
    TaskFixture english;
    english.task->run(std::vector<float>(160000, 0.0f), options, nullptr);
    EXPECT_EQ(english.decoder->detections, 0);
}

TEST(TranscribeTask, StageFailuresAndCancellation) {
    TaskFixture f;
    f.mel->fail = true;
    // A failing feature-extraction stage ends the run with this message.
    EXPECT_EQ(errorText([&] { f.task->run(std::vector<float>(160000, 0.0f), std::nullopt, nullptr); }), "Mel output is nil");

    TaskFixture g;
    std::stop_source stop;
    // The stop is requested before run starts, so cancellation is raised before any window reaches
    // the decoder.
    stop.request_stop();
    EXPECT_THROW(g.task->run(std::vector<float>(160000, 0.0f), std::nullopt, nullptr, stop.get_token()),
                 ventrix::CancellationError);
    EXPECT_TRUE(g.decoder->calls.empty());
}
