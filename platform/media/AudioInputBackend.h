#pragma once

#include "platform/media/AudioFormat.h"
#include "platform/media/AudioInputDevice.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::media {

/// Receives captured audio on the backend's real-time thread: `frames` interleaved frames of the
/// stream's channel count. Implementations must not block, allocate or do I/O.
using RealtimeCaptureCallback = void (*)(void *context, const float *interleaved, uint32_t frames) noexcept;

/// One open capture stream of a backend.
class AudioInputStream {
public:
    virtual ~AudioInputStream() = default;
    /// The format frames arrive in (interleaved float at this rate and channel count).
    virtual AudioFormat format() const = 0;
    /// Starts (or restarts after `stop`) delivering frames. Throws MediaError(captureFailed).
    virtual void start() = 0;
    /// Stops delivering; when it returns, the callback is not running and will not run again
    /// until `start`.
    virtual void stop() = 0;
};

/// The system's capture devices: PortAudio on a real machine, a replayed file in tests.
class AudioInputBackend {
public:
    virtual ~AudioInputBackend() = default;
    /// Devices with at least one input channel, in the system's order.
    virtual std::vector<AudioInputDevice> devices() = 0;
    /// The system's default input device, if there is one.
    virtual std::optional<uint32_t> defaultDevice() = 0;
    /// Opens `device` for capture at its default rate and (up to two) of its channels, delivering
    /// about `framesPerBuffer` frames per call. Throws MediaError(deviceUnavailable) when the
    /// device is gone or cannot be opened.
    virtual std::unique_ptr<AudioInputStream> open(uint32_t device, uint32_t framesPerBuffer,
                                                   RealtimeCaptureCallback callback, void *context) = 0;

    /// The backend of this machine (PortAudio).
    static std::shared_ptr<AudioInputBackend> system();
};

} // namespace platform::media
