#include "platform/ml/MLTensor.h"

#include "platform/ml/TorchTensorBridge.h"

#include <ATen/ATen.h>

namespace platform::ml {

struct MLTensor::Impl {
    at::Tensor tensor;
    MLMultiArrayDataType scalarType;
};

MLTensor::MLTensor(const MLMultiArray &array)
    : impl_(std::make_shared<const Impl>(Impl{detail::viewOf(array), array.dataType()})) {}

MLTensor::~MLTensor() = default;
MLTensor::MLTensor(const MLTensor &) = default;
MLTensor &MLTensor::operator=(const MLTensor &) = default;

std::vector<int64_t> MLTensor::shape() const {
    const auto sizes = impl_->tensor.sizes();
    return std::vector<int64_t>(sizes.begin(), sizes.end());
}

MLMultiArrayDataType MLTensor::scalarType() const { return impl_->scalarType; }

int64_t MLTensor::scalarCount() const { return impl_->tensor.numel(); }

MLMultiArray MLTensor::shapedArray(MLMultiArrayDataType type) const {
    // Never adopt: the tensor views a caller's array, and the result must be a copy in element order.
    return detail::arrayFrom(impl_->tensor.contiguous(), type, false);
}

} // namespace platform::ml
