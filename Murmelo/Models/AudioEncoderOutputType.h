#pragma once

#include "platform/ml/MLMultiArray.h"
#include "platform/ml/MLTensor.h"

#include <variant>

namespace murmelo {

/// What the encoder hands to the text decoder: the window's embeddings.
using AudioEncoderOutputType = std::variant<platform::ml::MLMultiArray, platform::ml::MLTensor>;

} // namespace murmelo
