/*
 * Replays a decoded recording as a fake input device. open hands out a ReplayStream that, once
 * started, runs its own thread that copies blocks of the recording into interleaved buffers, paced
 * by the backend's speed. Each block is reported back to the backend, which counts frames and
 * wakes waitUntilFinished when a stream reaches the end.
 */
#include "platform/media/ReplayAudioInputBackend.h"

#include "platform/media/AudioFile.h"
#include "platform/media/MediaError.h"

#include <chrono>
#include <thread>
#include <vector>

namespace platform::media {

class ReplayStream final : public AudioInputStream {
public:
    ReplayStream(ReplayAudioInputBackend &owner, uint32_t framesPerBuffer, RealtimeCaptureCallback callback, void *context)
        : owner_(owner), framesPerBuffer_(framesPerBuffer), callback_(callback), context_(context) {}
    // Joining here keeps the thread from touching members or the callback after they are gone.
    ~ReplayStream() override { stop(); }

    AudioFormat format() const override { return owner_.recording_.format(); }

    void start() override {
        // A second start while the thread runs does nothing; after stop the thread has been
        // joined, so start plays on from the frame where it stopped.
        if (thread_.joinable()) return;
        running_ = true;
        thread_ = std::thread([this] { play(); });
    }

    void stop() override {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

private:
    void play() {
        const AudioBuffer &recording = owner_.recording_;
        const int channels = recording.format().channelCount;
        std::vector<float> block(size_t(framesPerBuffer_) * size_t(channels));
        // With 512-frame blocks at 44100 Hz and speed 10, a block is due every 512 / 44100 / 10 ≈
        // 1.16 ms.
        const auto period = std::chrono::duration<double>(double(framesPerBuffer_) / recording.format().sampleRate / owner_.speed_);
        auto next = std::chrono::steady_clock::now();
        while (running_ && position_ < recording.frameLength()) {
            // The last block is shorter: 1000 frames left with blocks of 512 go out as 512 and
            // then 488.
            const uint32_t frames = std::min(framesPerBuffer_, recording.frameLength() - position_);
            for (uint32_t i = 0; i < frames; ++i) {
                for (int c = 0; c < channels; ++c) block[size_t(i) * channels + c] = recording.channel(c)[position_ + i];
            }
            callback_(context_, block.data(), frames);
            position_ += frames;
            owner_.noteDelivered(frames, position_ >= recording.frameLength());
            // Deadlines advance from the first one rather than from when a block finished, so time
            // spent in the callback does not accumulate into drift.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }

    ReplayAudioInputBackend &owner_;
    uint32_t framesPerBuffer_;
    RealtimeCaptureCallback callback_;
    void *context_;
    uint32_t position_ = 0;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

ReplayAudioInputBackend::ReplayAudioInputBackend(AudioBuffer recording, std::string deviceName, double speed)
    : recording_(std::move(recording)), name_(std::move(deviceName)), speed_(speed > 0 ? speed : 1.0) {}

std::shared_ptr<ReplayAudioInputBackend> ReplayAudioInputBackend::fromFile(const std::filesystem::path &path, double speed) {
    AudioFile file(path);
    const int64_t length = file.length();
    if (length > int64_t(UINT32_MAX)) throw MediaError(MediaError::Kind::formatUnsupported, "The recording is too long to replay.");
    AudioBuffer recording(file.processingFormat(), uint32_t(length));
    file.read(recording, uint32_t(length));
    return std::make_shared<ReplayAudioInputBackend>(std::move(recording), path.filename().string(), speed);
}

std::vector<AudioInputDevice> ReplayAudioInputBackend::devices() {
    if (!connected_) return {};
    return {{deviceId, name_, recording_.format().channelCount, recording_.format().sampleRate}};
}

std::optional<uint32_t> ReplayAudioInputBackend::defaultDevice() {
    if (!connected_) return std::nullopt;
    return deviceId;
}

std::unique_ptr<AudioInputStream> ReplayAudioInputBackend::open(uint32_t device, uint32_t framesPerBuffer, RealtimeCaptureCallback callback,
                                                                void *context) {
    if (!connected_ || device != deviceId) throw MediaError(MediaError::Kind::deviceUnavailable, "The input device is not available.");
    {
        std::lock_guard guard(lock_);
        // Cleared so that waitUntilFinished waits for the newly opened stream instead of returning
        // because an earlier one finished.
        finished_ = false;
    }
    return std::make_unique<ReplayStream>(*this, framesPerBuffer, callback, context);
}

void ReplayAudioInputBackend::noteDelivered(uint64_t frames, bool finished) {
    // The count is atomic and needs no lock; only the finished flag shares the mutex with the
    // waiter.
    delivered_ += frames;
    if (!finished) return;
    std::lock_guard guard(lock_);
    finished_ = true;
    finishedChanged_.notify_all();
}

void ReplayAudioInputBackend::waitUntilFinished() {
    std::unique_lock guard(lock_);
    finishedChanged_.wait(guard, [this] { return finished_; });
}

} // namespace platform::media
