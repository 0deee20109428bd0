/*
 * Tests live capture through AudioProcessor fed by a replay backend that plays synthetic
 * recordings. Covered are storage of 16 kHz mono samples with one energy entry per delivered
 * buffer, conversion from other rates and channel counts, suppression and trimming, missing
 * devices, pause and resume, the stream form, and teardown. Most tests start capture, wait for the
 * backend to finish, poll until the expected sample count arrives, then stop and check.
 */
#include "Murmelo/Audio/AudioProcessor.h"

#include "Murmelo/Audio/AudioSampleStream.h"
#include "Murmelo/Engine/WhisperError.h"
#include "platform/media/ReplayAudioInputBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using murmelo::AudioProcessor;
using murmelo::WhisperError;
using platform::media::AudioBuffer;
using platform::media::ReplayAudioInputBackend;

namespace {

/// A recording of `seconds` at `rate`, made of 0.1-s blocks whose level follows `level(block)`.
AudioBuffer recording(double rate, int channels, double seconds, const std::function<float(int)> &level) {
    // Frame count is truncated, e.g. 16000 × 0.5 gives 8000.
    const auto frames = uint32_t(rate * seconds);
    AudioBuffer buffer({rate, channels}, frames);
    for (uint32_t i = 0; i < frames; ++i) {
        // Block index is the time in tenths of a second: at 16 kHz, frames 0 to 1599 are block 0
        // and frame 1600 starts block 1; each block is a 500 Hz sine with amplitude level(block).
        const float value = level(int(double(i) / rate * 10.0)) * float(std::sin(2.0 * M_PI * 500.0 * double(i) / rate));
        for (int c = 0; c < channels; ++c) buffer.channel(c)[i] = value;
    }
    buffer.setFrameLength(frames);
    return buffer;
}

// Polls every 5 ms for at most 10 s and returns silently on timeout, leaving the shortfall to the
// test's own checks.
void waitForSamples(const AudioProcessor &processor, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (processor.audioSamples().size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

TEST(AudioCapture, SixteenKilohertzBuffersAreStoredWithTheirEnergy) {
    // Quiet, then loud: the first buffer's relative energy is 0, loud ones approach 1.
    auto backend = std::make_shared<ReplayAudioInputBackend>(recording(16000, 1, 1.0, [](int block) { return block < 5 ? 0.01f : 0.5f; }));
    auto processor = std::make_shared<AudioProcessor>(backend);
    std::atomic<int> callbacks{0};
    processor->startLiveCapture(std::nullopt, [&](const std::vector<float> &samples) {
        EXPECT_EQ(samples.size(), 1600u);
        ++callbacks;
    });
    backend->waitUntilFinished();
    waitForSamples(*processor, 16000);
    processor->stopLiveCapture();

    EXPECT_EQ(processor->audioSamples().size(), 16000u);
    const auto energy = processor->audioEnergy();
    ASSERT_EQ(energy.size(), 10u);
    EXPECT_EQ(callbacks.load(), 10);
    EXPECT_EQ(energy[0].rel, 0.0f);
    EXPECT_NEAR(energy[1].rel, 0.0f, 1e-4); // as loud as the quietest so far
    // A sine of amplitude 0.01 has an RMS of 0.01/√2, about 0.00707, and a peak of 0.01.
    EXPECT_NEAR(energy[0].avg, 0.01f / std::sqrt(2.0f), 1e-3);
    EXPECT_NEAR(energy[0].max, 0.01f, 1e-4);
    EXPECT_GT(energy[9].rel, 0.5f);
    EXPECT_EQ(processor->relativeEnergy().size(), 10u);
    EXPECT_EQ(processor->lastInputDevice(), std::nullopt);
    EXPECT_FALSE(processor->isCapturing());
}

TEST(AudioCapture, OtherRatesAndChannelsAreConvertedToSixteenKilohertzMono) {
    // One second of 48 kHz stereo is 48000 frames, delivered as 30 buffers of 1600, each giving
    // one energy entry.
    auto backend = std::make_shared<ReplayAudioInputBackend>(recording(48000, 2, 1.0, [](int) { return 0.3f; }));
    auto processor = std::make_shared<AudioProcessor>(backend);
    processor->startLiveCapture(ReplayAudioInputBackend::deviceId);
    backend->waitUntilFinished();
    // 30 buffers of 1600 frames at 48 kHz give about one second at 16 kHz.
    waitForSamples(*processor, 15500);
    processor->stopLiveCapture();
    const auto samples = processor->audioSamples();
    // The 100-sample tolerance allows for the rate conversion's edges.
    EXPECT_NEAR(double(samples.size()), 16000.0, 100.0);
    EXPECT_EQ(processor->audioEnergy().size(), 30u);
    float largest = 0;
    // Skipping 1000 samples at each end avoids the conversion's edges; a peak above 0.2 from a 0.3
    // amplitude shows the signal survived conversion to mono.
    for (size_t i = 1000; i < samples.size() - 1000; ++i) largest = std::max(largest, std::fabs(samples[i]));
    EXPECT_GT(largest, 0.2f);
    EXPECT_EQ(processor->lastInputDevice(), ReplayAudioInputBackend::deviceId);
}

TEST(AudioCapture, SuppressedInputCountsAsSilence) {
    // Half a second at 16 kHz: 8000 samples, in 5 buffers of 1600.
    auto backend = std::make_shared<ReplayAudioInputBackend>(recording(16000, 1, 0.5, [](int) { return 0.8f; }));
    auto processor = std::make_shared<AudioProcessor>(backend);
    processor->setInputSuppressed(true);
    processor->startLiveCapture();
    backend->waitUntilFinished();
    waitForSamples(*processor, 8000);
    processor->stopLiveCapture();
    const auto samples = processor->audioSamples();
    ASSERT_EQ(samples.size(), 8000u);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; }));
    for (const auto &entry : processor->audioEnergy()) EXPECT_EQ(entry, (murmelo::AudioEnergy{0, 0, 0, 0}));

    processor->trimBufferedSamples(100000);
    EXPECT_EQ(processor->audioSamples().size(), 8000u);
    processor->trimBufferedSamples(1000);
    EXPECT_EQ(processor->audioSamples().size(), 1000u);
    processor->trimBufferedSamples(0);
    EXPECT_TRUE(processor->audioSamples().empty());
    EXPECT_EQ(processor->audioEnergy().size(), 5u);
}

TEST(AudioCapture, MissingMicrophoneIsReportedNotRecordedAsSilence) {
    auto backend = std::make_shared<ReplayAudioInputBackend>(recording(16000, 1, 0.2, [](int) { return 0.5f; }));
    auto processor = std::make_shared<AudioProcessor>(backend);
    try {
        // An unknown device id must fail with microphoneUnavailable.
        processor->startLiveCapture(77);
        FAIL() << "an unknown device must not fall back to the default device";
    } catch (const WhisperError &error) {
        EXPECT_EQ(error.errorCase(), WhisperError::Case::microphoneUnavailable);
    }
    // With the backend disconnected, no devices are listed and starting capture on the default
    // device throws.
    backend->setConnected(false);
    EXPECT_TRUE(AudioProcessor::getAudioDevices(backend).empty());
    EXPECT_THROW(processor->startLiveCapture(), WhisperError);
    EXPECT_FALSE(processor->isCapturing());

    // The stream form ends with the error instead of throwing it.
    auto stream = processor->startLiveCaptureStream();
    try {
        stream->next();
        FAIL() << "the stream must fail";
    } catch (const WhisperError &error) {
        EXPECT_EQ(error.errorCase(), WhisperError::Case::microphoneUnavailable);
    }
    EXPECT_TRUE(AudioProcessor::requestRecordPermission());
}

TEST(AudioCapture, PauseResumeAndDeviceChange) {
    auto backend = std::make_shared<ReplayAudioInputBackend>(recording(16000, 1, 2.0, [](int) { return 0.2f; }), "Replay", 4.0);
    auto processor = std::make_shared<AudioProcessor>(backend);
    ASSERT_EQ(AudioProcessor::getAudioDevices(backend), (std::vector<murmelo::AudioDevice>{{ReplayAudioInputBackend::deviceId, "Replay"}}));
    processor->startLiveCapture(ReplayAudioInputBackend::deviceId);
    // 3200 samples is 0.2 s of capture before pausing.
    waitForSamples(*processor, 3200);
    processor->pauseLiveCapture();
    const size_t atPause = processor->audioSamples().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A pause keeps the capture open, so at most the buffer already being delivered may still
    // arrive.
    EXPECT_LE(processor->audioSamples().size(), atPause + 1600); // at most the buffer in flight
    EXPECT_TRUE(processor->isCapturing());

    // Same device: the paused capture goes on, the samples are kept.
    processor->resumeLiveCapture(ReplayAudioInputBackend::deviceId);
    backend->waitUntilFinished();
    waitForSamples(*processor, 32000);
    EXPECT_EQ(processor->audioSamples().size(), 32000u);

    // Another device that is not there: an error, and the old capture is no longer running.
    EXPECT_THROW(processor->resumeLiveCapture(42), WhisperError);
    EXPECT_FALSE(processor->isCapturing());
    processor->stopLiveCapture();
    EXPECT_EQ(processor->audioSamples().size(), 32000u); // stopping keeps the samples
}

TEST(AudioCapture, StreamDeliversBuffersAndStopsCaptureWhenDropped) {
    auto backend = std::make_shared<ReplayAudioInputBackend>(recording(16000, 1, 0.5, [](int) { return 0.4f; }));
    auto processor = std::make_shared<AudioProcessor>(backend);
    auto stream = processor->startLiveCaptureStream();
    size_t received = 0;
    // Reads until the whole 0.5 s, 8000 samples, has arrived; a null result before that fails the
    // test.
    while (received < 8000) {
        auto samples = stream->next();
        ASSERT_TRUE(samples);
        received += samples->size();
    }
    EXPECT_TRUE(processor->isCapturing());
    // Dropping the stream stops capture and clears the buffer callback.
    stream.reset();
    EXPECT_FALSE(processor->isCapturing());
    EXPECT_EQ(processor->audioBufferCallback(), nullptr);
}

TEST(AudioCapture, ReleasingTheProcessorStopsCapture) {
    auto backend = std::make_shared<ReplayAudioInputBackend>(recording(16000, 1, 3.0, [](int) { return 0.4f; }), "Replay", 1.0);
    auto processor = std::make_shared<AudioProcessor>(backend);
    processor->startLiveCapture();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    processor.reset(); // must not crash or deliver into a released processor
    // Frames delivered after the release are counted twice, 150 ms apart; an unchanged count shows
    // delivery stopped when the processor was released.
    const auto delivered = backend->deliveredFrames();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(backend->deliveredFrames(), delivered);
}
