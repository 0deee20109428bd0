#pragma once

#include <cstdint>
#include <string>

namespace platform::media {

/// An input device that can capture audio.
struct AudioInputDevice {
    uint32_t id = 0;
    std::string name;
    int inputChannels = 0;
    double defaultSampleRate = 0;

    bool operator==(const AudioInputDevice &) const = default;
};

} // namespace platform::media
