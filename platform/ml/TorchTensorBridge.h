#pragma once

// Internal to platform/ml: the only header that brings LibTorch types next to ours. Include it from
// platform/ml source files only, never from a public header.

#include "platform/ml/MLMultiArray.h"

#include <ATen/core/Tensor.h>

#include <optional>

namespace platform::ml::detail {

at::ScalarType scalarTypeOf(MLMultiArrayDataType type);
std::optional<MLMultiArrayDataType> dataTypeOf(at::ScalarType type);

/// A tensor over the array's own elements (no copy); it keeps the array's storage alive.
at::Tensor viewOf(const MLMultiArray &array);

/// The tensor a model receives for `array`: floating arrays as float32 (the array's own elements when it
/// already is float32, else one converting pass), integer arrays as `integerType`.
at::Tensor modelInputFrom(const MLMultiArray &array, MLMultiArrayDataType integerType);

/// An array holding `tensor`'s values as `type`. With `mayAdopt` the array takes over the tensor's
/// memory when the type already matches and its layout is dense (no copy); otherwise it gets a copy,
/// which is what a tensor that is also a model buffer or a caller's input must get.
MLMultiArray arrayFrom(const at::Tensor &tensor, MLMultiArrayDataType type, bool mayAdopt);

/// Writes `source` into the array's elements, converting to its type; the shapes must match.
void copyInto(const at::Tensor &source, const MLMultiArray &destination);

} // namespace platform::ml::detail
