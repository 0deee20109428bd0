#pragma once

namespace murmelo {

/// The energy measures of one captured buffer: relative energy, RMS, largest and smallest
/// absolute sample.
struct AudioEnergy {
    float rel = 0;
    float avg = 0;
    float max = 0;
    float min = 0;

    bool operator==(const AudioEnergy &) const = default;
};

} // namespace murmelo
