#pragma once

#include "platform/ml/MLComputeUnits.h"

#include <optional>

namespace murmelo {

/// Where each of the three models runs. (On this system every choice runs on the CPU; the choice
/// is kept and reported.)
struct ModelComputeOptions {
    using MLComputeUnits = platform::ml::MLComputeUnits;

    MLComputeUnits melCompute = MLComputeUnits::cpuAndGPU;
    MLComputeUnits audioEncoderCompute = MLComputeUnits::cpuAndNeuralEngine;
    MLComputeUnits textDecoderCompute = MLComputeUnits::cpuAndNeuralEngine;

    /// The engine's choice when its configuration gives none.
    ModelComputeOptions() = default;
    /// An absent encoder choice becomes cpuAndNeuralEngine.
    ModelComputeOptions(MLComputeUnits melCompute, std::optional<MLComputeUnits> audioEncoderCompute, MLComputeUnits textDecoderCompute)
        : melCompute(melCompute), audioEncoderCompute(audioEncoderCompute.value_or(MLComputeUnits::cpuAndNeuralEngine)),
          textDecoderCompute(textDecoderCompute) {}

    bool operator==(const ModelComputeOptions &) const = default;
};

} // namespace murmelo
