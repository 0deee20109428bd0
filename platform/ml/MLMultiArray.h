#pragma once

#include "platform/ml/Float16.h"
#include "platform/ml/MLMultiArrayDataType.h"
#include "platform/ml/PixelBuffer.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace platform::ml {

/// An n-dimensional array of numbers with an element type, a shape and explicit element strides.
///
/// Like the platform type it stands in for, it is a reference: copies share the same elements (and
/// keep them alive), so an array handed to a model or stored in a feature provider is the caller's
/// array, not a snapshot. Elements need not be packed: an array made on a PixelBuffer has padded
/// rows, and an array wrapping a model output keeps the output's layout, so code that walks the data
/// pointer must use strides()[k] for dimension k (strides count elements, not bytes).
///
/// Typed access: data<float>() for float32, data<Float16>() (or data<uint16_t>()) for float16,
/// data<double>(), data<int32_t>(), data<int8_t>(); asking for the wrong type throws std::logic_error.
class MLMultiArray {
public:
    /// An empty float32 array of shape [0].
    MLMultiArray();
    /// A packed, zero-filled array on fresh 64-byte-aligned memory. Throws MLError (invalidArray) for a
    /// negative dimension or a size that overflows.
    MLMultiArray(std::vector<int64_t> shape, MLMultiArrayDataType dataType);
    /// An array over memory the caller provides. `owner` keeps that memory alive for as long as any copy
    /// of the array exists (pass nullptr when the caller guarantees the lifetime). Strides are in elements
    /// and must not be negative. Throws MLError (invalidArray) when shape and strides do not fit together.
    MLMultiArray(void *data, std::vector<int64_t> shape, MLMultiArrayDataType dataType, std::vector<int64_t> strides,
                 std::shared_ptr<void> owner);
    /// A float16 array on a pixel buffer: the last dimension is the buffer's width and the product of the
    /// others its height; the row stride follows the buffer's padded rows. Throws MLError (invalidArray)
    /// when the shape does not describe the buffer.
    MLMultiArray(const PixelBuffer &buffer, std::vector<int64_t> shape);

    MLMultiArrayDataType dataType() const { return impl_->dataType; }
    const std::vector<int64_t> &shape() const { return impl_->shape; }
    const std::vector<int64_t> &strides() const { return impl_->strides; }
    /// Number of elements (the product of the shape).
    int64_t count() const { return impl_->count; }
    void *dataPointer() const { return impl_->data; }
    /// True when the elements are packed in row-major order (strides of a fresh array of this shape).
    bool isContiguous() const;
    /// True when both handles refer to the same elements.
    bool sharesStorageWith(const MLMultiArray &other) const { return impl_->data == other.impl_->data; }

    template <class T> T *data() const {
        static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, Float16>, "not an element type");
        if (!holds<T>(impl_->dataType)) throw std::logic_error("the multi-array does not hold elements of that type");
        return static_cast<T *>(impl_->data);
    }

    /// Element offset of a full index (one entry per dimension); throws std::out_of_range when outside.
    int64_t offset(const std::vector<int64_t> &index) const;
    /// Element offset of the element at `linearIndex` in row-major order over the shape.
    int64_t offset(int64_t linearIndex) const;

    /// Reads or writes one element as a number, converting to and from the element type (integer
    /// element types truncate toward zero, like the platform's number conversion). For set-up and
    /// tests; hot loops use data<T>() and strides. Throw std::out_of_range when outside the array.
    double value(const std::vector<int64_t> &index) const;
    double value(int64_t linearIndex) const;
    void setValue(const std::vector<int64_t> &index, double value) const;
    void setValue(int64_t linearIndex, double value) const;

    /// The storage owner, for code that must keep the elements alive beside a foreign view of them.
    const std::shared_ptr<void> &storageOwner() const { return impl_->owner; }

private:
    struct Impl {
        std::shared_ptr<void> owner;
        void *data = nullptr;
        MLMultiArrayDataType dataType = MLMultiArrayDataType::float32;
        std::vector<int64_t> shape;
        std::vector<int64_t> strides;
        int64_t count = 0;
    };

    template <class T> static bool holds(MLMultiArrayDataType type) {
        if constexpr (std::is_same_v<T, Float16> || std::is_same_v<T, uint16_t>) return type == MLMultiArrayDataType::float16;
        else if constexpr (std::is_same_v<T, float>) return type == MLMultiArrayDataType::float32;
        else if constexpr (std::is_same_v<T, double>) return type == MLMultiArrayDataType::float64;
        else if constexpr (std::is_same_v<T, int32_t>) return type == MLMultiArrayDataType::int32;
        else if constexpr (std::is_same_v<T, int8_t>) return type == MLMultiArrayDataType::int8;
        else return false;
    }

    double readAt(int64_t offset) const;
    void writeAt(int64_t offset, double value) const;

    std::shared_ptr<Impl> impl_;
};

} // namespace platform::ml
