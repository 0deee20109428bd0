#pragma once

#include "platform/ml/MLComputeUnits.h"

namespace platform::ml {

/// How a model is loaded.
struct MLModelConfiguration {
    MLComputeUnits computeUnits = MLComputeUnits::all;
};

} // namespace platform::ml
