#pragma once

#include "platform/ml/MLMultiArray.h"
#include "platform/ml/MLTensor.h"

#include <variant>

namespace murmelo {

/// What the audio stage hands to the mel stage: one model window of samples. The engine's own
/// stages exchange multi-arrays; a replacement stage may pass a tensor instead, which the default
/// stages refuse with a clear error.
using AudioProcessorOutputType = std::variant<platform::ml::MLMultiArray, platform::ml::MLTensor>;

} // namespace murmelo
