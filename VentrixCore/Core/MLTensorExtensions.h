#pragma once

#include "platform/ml/MLMultiArray.h"
#include "platform/ml/MLTensor.h"

#include <cstdint>
#include <vector>

namespace ventrix {

/// The tensor's scalars in element order, read as 32-bit integers and widened to 64 bits.
std::vector<int64_t> int32Scalars(const platform::ml::MLTensor &tensor);

/// The tensor's scalars in element order as 32-bit floats, from float32, float16 or int32 tensors.
/// Any other scalar type is a caller error: std::invalid_argument "Unsupported scalar type: <name>".
std::vector<float> floatScalars(const platform::ml::MLTensor &tensor);

/// A new multi-array with the tensor's shape, scalar type and values, for float32, float16 or int32
/// tensors; any other scalar type throws std::invalid_argument as floatScalars does.
platform::ml::MLMultiArray toMLMultiArray(const platform::ml::MLTensor &tensor);

} // namespace ventrix
