#pragma once

#include "platform/media/AudioBuffer.h"
#include "platform/media/AudioInputBackend.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace platform::media {

/// An input backend whose one device plays back recorded audio, so that capture can be driven
/// without a microphone (tests, demonstrations). Frames are delivered from the backend's own
/// thread in blocks of the requested size at `speed` times the pace of real time (a real device
/// delivers at 1); delivery stops at the end of the recording.
class ReplayAudioInputBackend final : public AudioInputBackend {
public:
    static constexpr uint32_t deviceId = 1;

    ReplayAudioInputBackend(AudioBuffer recording, std::string deviceName = "Replay", double speed = 10.0);
    /// Replays an audio file (decoded whole).
    static std::shared_ptr<ReplayAudioInputBackend> fromFile(const std::filesystem::path &path, double speed = 10.0);

    std::vector<AudioInputDevice> devices() override;
    std::optional<uint32_t> defaultDevice() override;
    std::unique_ptr<AudioInputStream> open(uint32_t device, uint32_t framesPerBuffer, RealtimeCaptureCallback callback,
                                           void *context) override;

    /// Makes the device disappear (or come back), as an unplugged microphone does.
    void setConnected(bool connected) { connected_ = connected; }
    /// Frames handed to capture callbacks so far, over every stream.
    uint64_t deliveredFrames() const { return delivered_.load(); }
    /// Blocks until a stream has delivered the whole recording.
    void waitUntilFinished();

private:
    friend class ReplayStream;
    void noteDelivered(uint64_t frames, bool finished);

    AudioBuffer recording_;
    std::string name_;
    double speed_;
    std::atomic<bool> connected_{true};
    std::atomic<uint64_t> delivered_{0};
    std::mutex lock_;
    std::condition_variable finishedChanged_;
    bool finished_ = false;
};

} // namespace platform::media
