#pragma once

#include "platform/ml/MLComputeUnits.h"

#include <string_view>

namespace ventrix {

/// "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine", or "unknown" for any other code.
std::string_view descriptionName(platform::ml::MLComputeUnits units);
/// "CPU", "GPU", "All", "Neural Engine", or "Unknown" for any other code.
std::string_view shortLabel(platform::ml::MLComputeUnits units);

} // namespace ventrix
