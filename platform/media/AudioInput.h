#pragma once

#include "platform/media/AudioBuffer.h"
#include "platform/media/AudioInputBackend.h"
#include "platform/media/AudioRingBuffer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace platform::media {

/// Microphone capture. The backend's real-time callback only copies frames into a lock-free ring;
/// a worker thread takes them out in buffers of `framesPerBuffer` frames (non-interleaved, at the
/// device's rate and channel count) and hands each to the handler. The handler may block, lock and
/// allocate: it never runs on the real-time thread.
class AudioInput {
public:
    using BufferHandler = std::function<void(const AudioBuffer &)>;

    explicit AudioInput(std::shared_ptr<AudioInputBackend> backend = AudioInputBackend::system());
    ~AudioInput();
    AudioInput(const AudioInput &) = delete;
    AudioInput &operator=(const AudioInput &) = delete;

    std::vector<AudioInputDevice> devices() const { return backend_->devices(); }
    std::optional<uint32_t> defaultDevice() const { return backend_->defaultDevice(); }

    /// Linux asks no permission for capture: the answer is always yes.
    static bool requestPermission() { return true; }

    /// Opens `device` (the system default when absent) and starts capture. A device that is not
    /// listed, or no default device, throws MediaError(deviceUnavailable): capture never falls
    /// back to another device on its own. A capture already running is stopped first.
    void start(std::optional<uint32_t> device, uint32_t framesPerBuffer, BufferHandler handler);
    /// Stops delivery but keeps the device open; `resume` continues.
    void pause();
    /// Restarts delivery after `pause`. Throws MediaError(captureFailed).
    void resume();
    /// Stops capture and closes the device. Full buffers already captured are still handed out
    /// before it returns.
    void stop();

    bool isOpen() const { return stream_ != nullptr; }
    /// The format of the buffers the handler receives (valid while open).
    AudioFormat format() const { return format_; }
    std::optional<uint32_t> device() const { return device_; }
    /// Frames lost because the worker fell behind the real-time thread.
    uint64_t droppedFrames() const { return dropped_.load(std::memory_order_relaxed); }

private:
    static void capture(void *context, const float *interleaved, uint32_t frames) noexcept;
    void work();

    std::shared_ptr<AudioInputBackend> backend_;
    std::unique_ptr<AudioInputStream> stream_;
    std::unique_ptr<AudioRingBuffer> ring_;
    std::thread worker_;
    BufferHandler handler_;
    AudioFormat format_{};
    std::optional<uint32_t> device_;
    uint32_t framesPerBuffer_ = 0;
    std::atomic<uint32_t> signal_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> dropped_{0};
};

} // namespace platform::media
