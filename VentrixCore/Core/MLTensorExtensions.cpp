/*
 * Reads an MLTensor's scalars into standard vectors or a multi-array by asking the tensor for a
 * shaped array in the wanted scalar type and copying its elements out. The float and multi-array
 * conversions first reject any scalar type other than float32, float16 or int32.
 */
#include "VentrixCore/Core/MLTensorExtensions.h"

#include <stdexcept>
#include <string>

namespace ventrix {

using platform::ml::MLMultiArrayDataType;

namespace {

void requireSupported(const platform::ml::MLTensor &tensor) {
    switch (tensor.scalarType()) {
    case MLMultiArrayDataType::float32:
    case MLMultiArrayDataType::float16:
    case MLMultiArrayDataType::int32: return;
    default:
        throw std::invalid_argument("Unsupported scalar type: " + std::string(platform::ml::dataTypeName(tensor.scalarType())));
    }
}

} // namespace

std::vector<int64_t> int32Scalars(const platform::ml::MLTensor &tensor) {
    // An empty tensor returns an empty vector without building a shaped array.
    if (tensor.scalarCount() == 0) return {};
    const auto array = tensor.shapedArray(MLMultiArrayDataType::int32);
    const int32_t *values = array.data<int32_t>();
    // Each int32 element is widened to int64 by the vector's range constructor.
    return std::vector<int64_t>(values, values + array.count());
}

std::vector<float> floatScalars(const platform::ml::MLTensor &tensor) {
    requireSupported(tensor);
    if (tensor.scalarCount() == 0) return {};
    const auto array = tensor.shapedArray(MLMultiArrayDataType::float32);
    const float *values = array.data<float>();
    return std::vector<float>(values, values + array.count());
}

platform::ml::MLMultiArray toMLMultiArray(const platform::ml::MLTensor &tensor) {
    requireSupported(tensor);
    return tensor.shapedArray(tensor.scalarType());
}

} // namespace ventrix
