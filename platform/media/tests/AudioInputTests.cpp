/*
 * Tests AudioInput against a replay backend that plays a fixed recording, and against the real
 * PortAudio backend when the machine has an input device. Each recording numbers its frames, so
 * order and completeness can be checked sample by sample. Callbacks run on a thread other than the
 * test's, so they gather into shared state under a mutex. Each replay test waits for
 * waitUntilFinished before stop, so the checks see the whole recording.
 */
#include "platform/media/AudioInput.h"

#include "platform/media/MediaError.h"
#include "platform/media/PortAudioBackend.h"
#include "platform/media/ReplayAudioInputBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace platform::media;

namespace {

// Frame i of channel c holds i + 0.5·c, so frame 3 reads 3.0 on channel 0 and 3.5 on channel 1;
// these values are exact in float for the frame counts used here.
AudioBuffer numberedRecording(uint32_t frames, int channels, double rate) {
    AudioBuffer recording({rate, channels}, frames);
    for (int c = 0; c < channels; ++c) {
        for (uint32_t i = 0; i < frames; ++i) recording.channel(c)[i] = float(i) + float(c) * 0.5f;
    }
    // Sets the length to the full capacity, so the whole recording counts as filled.
    recording.setFrameLength(frames);
    return recording;
}

// Written by the capture callback on the delivery thread; every field is touched only under lock.
// thread records which thread delivered, to compare with the test's own.
struct Collected {
    std::mutex lock;
    std::vector<float> first, second;
    size_t buffers = 0;
    std::thread::id thread;
};

} // namespace

// 16000 frames in buffers of 1600 make exactly ten whole buffers, so every callback must see 1600
// frames and there is no short tail.
TEST(AudioInput, DeliversEveryFrameInOrderInWholeBuffers) {
    auto backend = std::make_shared<ReplayAudioInputBackend>(numberedRecording(16000, 2, 48000), "Replay", 50.0);
    AudioInput input(backend);
    ASSERT_EQ(input.devices().size(), 1u);
    EXPECT_EQ(input.devices()[0].inputChannels, 2);
    Collected got;
    input.start(std::nullopt, 1600, [&](const AudioBuffer &buffer) {
        std::lock_guard guard(got.lock);
        EXPECT_EQ(buffer.frameLength(), 1600u);
        got.first.insert(got.first.end(), buffer.frames(0).begin(), buffer.frames(0).end());
        got.second.insert(got.second.end(), buffer.frames(1).begin(), buffer.frames(1).end());
        got.thread = std::this_thread::get_id();
    });
    EXPECT_EQ(input.format(), (AudioFormat{48000, 2}));
    // Waiting here, before stop, means the collected count below covers the entire recording.
    backend->waitUntilFinished();
    input.stop();
    ASSERT_EQ(got.first.size(), 16000u);
    for (uint32_t i = 0; i < 16000; ++i) {
        ASSERT_EQ(got.first[i], float(i));
        ASSERT_EQ(got.second[i], float(i) + 0.5f);
    }
    // Delivery must come from a thread other than the one that called start.
    EXPECT_NE(got.thread, std::this_thread::get_id());
    EXPECT_EQ(input.droppedFrames(), 0u);
}

// 32000 frames at 16000 Hz in buffers of 800. The backend's delivered count must not move for 60
// ms while paused, and after resume every sample must still arrive once and in order.
TEST(AudioInput, PauseHoldsDeliveryAndResumeContinues) {
    auto backend = std::make_shared<ReplayAudioInputBackend>(numberedRecording(32000, 1, 16000), "Replay", 20.0);
    AudioInput input(backend);
    std::mutex lock;
    std::vector<float> samples;
    input.start(ReplayAudioInputBackend::deviceId, 800, [&](const AudioBuffer &buffer) {
        std::lock_guard guard(lock);
        samples.insert(samples.end(), buffer.frames(0).begin(), buffer.frames(0).end());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    input.pause();
    const auto deliveredAtPause = backend->deliveredFrames();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(backend->deliveredFrames(), deliveredAtPause);
    input.resume();
    backend->waitUntilFinished();
    input.stop();
    ASSERT_EQ(samples.size(), 32000u);
    for (uint32_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], float(i));
}

// An unknown device id must throw deviceUnavailable rather than open the default. Once the backend
// is disconnected, the device list is empty and even a default start throws, leaving the input
// closed.
TEST(AudioInput, MissingDeviceIsAnErrorNotSilence) {
    auto backend = std::make_shared<ReplayAudioInputBackend>(numberedRecording(1600, 1, 16000));
    AudioInput input(backend);
    try {
        input.start(42, 1600, [](const AudioBuffer &) {});
        FAIL() << "an unknown device must not fall back to the default one";
    } catch (const MediaError &error) {
        EXPECT_EQ(error.kind(), MediaError::Kind::deviceUnavailable);
    }
    backend->setConnected(false);
    EXPECT_TRUE(input.devices().empty());
    EXPECT_THROW(input.start(std::nullopt, 1600, [](const AudioBuffer &) {}), MediaError);
    EXPECT_FALSE(input.isOpen());
    EXPECT_TRUE(AudioInput::requestPermission());
}

// Skips rather than fails when there is no input device or the default one cannot be opened.
// Otherwise it polls for up to three seconds for a first buffer.
TEST(AudioInput, RealDeviceCapturesWhenThereIsOne) {
    auto backend = std::make_shared<PortAudioBackend>();
    const auto devices = backend->devices();
    if (devices.empty() || !backend->defaultDevice()) GTEST_SKIP() << "this machine has no audio input device";
    for (const auto &device : devices) EXPECT_GT(device.inputChannels, 0);
    AudioInput input(backend);
    std::atomic<int> buffers{0};
    try {
        input.start(std::nullopt, 1024, [&](const AudioBuffer &) { ++buffers; });
    } catch (const MediaError &error) {
        GTEST_SKIP() << "the default input device cannot be opened here: " << error.what();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (buffers == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    input.stop();
    EXPECT_GT(buffers.load(), 0);
}
