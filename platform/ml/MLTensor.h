#pragma once

#include "platform/ml/MLMultiArray.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::ml {

/// An immutable n-dimensional tensor value, the form in which the engines' tensor code reads model
/// results. A tensor made from a multi-array views that array's elements (no copy) and keeps them
/// alive; its scalar type is the array's element type.
class MLTensor {
public:
    explicit MLTensor(const MLMultiArray &array);
    ~MLTensor();
    MLTensor(const MLTensor &);
    MLTensor &operator=(const MLTensor &);

    std::vector<int64_t> shape() const;
    MLMultiArrayDataType scalarType() const;
    int64_t scalarCount() const;

    /// The values converted to `type`, in row-major element order, in a new packed array
    /// (the platform's conversion of a tensor into a shaped array of a chosen scalar type).
    MLMultiArray shapedArray(MLMultiArrayDataType type) const;

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

} // namespace platform::ml
