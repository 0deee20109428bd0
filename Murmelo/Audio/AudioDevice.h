#pragma once

#include <cstdint>
#include <string>

namespace murmelo {

/// An input device that can capture audio.
struct AudioDevice {
    uint32_t id = 0;
    std::string name;

    bool operator==(const AudioDevice &) const = default;
};

} // namespace murmelo
