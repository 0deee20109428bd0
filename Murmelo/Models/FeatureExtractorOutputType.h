#pragma once

#include "platform/ml/MLMultiArray.h"
#include "platform/ml/MLTensor.h"

#include <variant>

namespace murmelo {

/// What the mel stage hands to the encoder: the window's log-mel spectrogram. The engine's stages
/// exchange multi-arrays; a replacement stage may pass a tensor, which the default encoder refuses.
using FeatureExtractorOutputType = std::variant<platform::ml::MLMultiArray, platform::ml::MLTensor>;

} // namespace murmelo
