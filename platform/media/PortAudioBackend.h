#pragma once

#include "platform/media/AudioInputBackend.h"

namespace platform::media {

/// Capture through PortAudio (ALSA, PulseAudio or JACK, whichever PortAudio finds).
class PortAudioBackend final : public AudioInputBackend {
public:
    PortAudioBackend();
    ~PortAudioBackend() override;

    std::vector<AudioInputDevice> devices() override;
    std::optional<uint32_t> defaultDevice() override;
    std::unique_ptr<AudioInputStream> open(uint32_t device, uint32_t framesPerBuffer, RealtimeCaptureCallback callback,
                                           void *context) override;

private:
    bool initialized_ = false;
};

} // namespace platform::media
