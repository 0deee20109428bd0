/*
 * Maps each compute-units value to two strings, a case name and a short display label, each
 * through its own switch.
 */
#include "VentrixCore/Core/MLComputeUnitsExtensions.h"

namespace ventrix {

using platform::ml::MLComputeUnits;

std::string_view descriptionName(MLComputeUnits units) {
    switch (units) {
    case MLComputeUnits::cpuOnly: return "cpuOnly";
    case MLComputeUnits::cpuAndGPU: return "cpuAndGPU";
    case MLComputeUnits::all: return "all";
    case MLComputeUnits::cpuAndNeuralEngine: return "cpuAndNeuralEngine";
    }
    // Reached only for a value outside the four named cases, such as a raw code cast into the
    // enum.
    return "unknown";
}

std::string_view shortLabel(MLComputeUnits units) {
    switch (units) {
    case MLComputeUnits::cpuOnly: return "CPU";
    case MLComputeUnits::cpuAndGPU: return "GPU";
    case MLComputeUnits::all: return "All";
    case MLComputeUnits::cpuAndNeuralEngine: return "Neural Engine";
    }
    return "Unknown";
}

} // namespace ventrix
