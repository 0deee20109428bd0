#pragma once

namespace platform::ml {

/// Which processors a model may run on. The choice is kept and reported; on this system every choice
/// runs on the CPU. The values are the platform's codes (callers may hold codes outside this list).
enum class MLComputeUnits : int {
    cpuOnly = 0,
    cpuAndGPU = 1,
    all = 2,
    cpuAndNeuralEngine = 3,
};

} // namespace platform::ml
