/*
 * Creates and fills the multi-arrays the engines pass to models. Float16 arrays sit on padded
 * pixel buffers, so their fills walk row by row, while other types are packed and filled as one
 * run. Token arrays are range-checked from 64-bit values, offsets are sums of index times stride,
 * and logits ranges are overwritten in place through the last stride.
 */
#include "VentrixCore/Core/MLMultiArrayExtensions.h"

#include "VentrixCore/Core/MLMultiArrayCreationError.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace ventrix {

using platform::ml::Float16;
using platform::ml::MLMultiArray;
using platform::ml::MLMultiArrayDataType;

namespace {

/// A straight run of equal halves, written 32 bytes at a time: the build does not auto-vectorize, and
/// element-wise 16-bit stores leave most of the store bandwidth unused on a 51865-entry logits row.
void fillHalves(Float16 *destination, std::size_t count, Float16 value) {
    Float16 block[16];
    std::fill_n(block, 16, value);
    std::size_t i = 0;
    // Whole 16-element blocks go out as one copy each, and the second loop writes the remaining 0
    // to 15 halves; for example, a count of 40 gives two blocks and 8 single stores.
    for (; i + 16 <= count; i += 16) std::memcpy(destination + i, block, sizeof block);
    for (; i < count; ++i) destination[i] = value;
}

template <class T> void fillPacked(const MLMultiArray &array, T value) {
    std::fill_n(array.data<T>(), array.count(), value);
}

} // namespace

namespace detail {

MLMultiArray initFilledWith(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType, const MLFillValue &value) {
    if (dataType == MLMultiArrayDataType::float16) {
        auto buffer = ioSurfaceBacked(shape);
        // No buffer means an empty shape, a negative or overflowing dimension, or a buffer the
        // platform would not create.
        if (!buffer) throw MLMultiArrayCreationError(MLMultiArrayCreationError::Code::pixelBufferFailed);
        MLMultiArray array(*buffer, shape);
        if (const auto *half = std::get_if<Float16>(&value)) {
            // Rows of the buffer are padded, so fill each row's width rather than `count` halves from the start.
            const auto rowStride = static_cast<int64_t>(buffer->bytesPerRow() / sizeof(Float16));
            Float16 *base = array.data<Float16>();
            for (int64_t row = 0; row < buffer->height(); ++row)
                fillHalves(base + row * rowStride, static_cast<std::size_t>(buffer->width()), *half);
        }
        return array;
    }
    MLMultiArray array(shape, dataType);  // packed, so `count` elements from the start are every element
    // Each case writes only when the variant holds that exact C++ type, so a float given for a
    // float64 array is ignored.
    switch (dataType) {
    case MLMultiArrayDataType::float32:
        if (const auto *v = std::get_if<float>(&value)) fillPacked(array, *v);
        break;
    case MLMultiArrayDataType::float64:
        if (const auto *v = std::get_if<double>(&value)) fillPacked(array, *v);
        break;
    case MLMultiArrayDataType::int32:
        if (const auto *v = std::get_if<int32_t>(&value)) fillPacked(array, *v);
        break;
    case MLMultiArrayDataType::int8:
        if (const auto *v = std::get_if<int8_t>(&value)) fillPacked(array, *v);
        break;
    case MLMultiArrayDataType::float16: break;
    }
    return array;
}

} // namespace detail

std::optional<platform::ml::PixelBuffer> ioSurfaceBacked(const std::vector<int64_t> &shape) {
    if (shape.empty()) return std::nullopt;
    const int64_t width = shape.back();
    int64_t height = 1;
    // Every dimension but the last multiplies into the height, and a negative dimension or an
    // int64 overflow returns no buffer; shape [1, 4, 80] gives width 80 and height 4.
    for (std::size_t k = 0; k + 1 < shape.size(); ++k) {
        if (shape[k] < 0 || __builtin_mul_overflow(height, shape[k], &height)) return std::nullopt;
    }
    return platform::ml::PixelBuffer::createFloat16(width, height);
}

MLMultiArray fromInt32Tokens(const std::vector<int64_t> &values, int rank) {
    if (rank < 1) throw std::invalid_argument("A token array needs at least one dimension.");
    for (int64_t value : values) {
        // All values are checked before the array is made, so an out-of-range token throws without
        // allocating.
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
            throw std::out_of_range("The token " + std::to_string(value) + " does not fit a 32-bit integer.");
    }
    // Rank 3 with five tokens gives shape [1, 1, 5].
    std::vector<int64_t> shape(static_cast<std::size_t>(rank), 1);
    shape.back() = static_cast<int64_t>(values.size());
    MLMultiArray array(shape, MLMultiArrayDataType::int32);
    std::transform(values.begin(), values.end(), array.data<int32_t>(), [](int64_t v) { return static_cast<int32_t>(v); });
    return array;
}

int64_t linearOffset(const MLMultiArray &array, std::span<const int64_t> index) {
    return linearOffset(array, index, std::span<const int64_t>(array.strides()));
}

int64_t linearOffset(const MLMultiArray &, std::span<const int64_t> index, std::span<const int64_t> strides) {
    int64_t offset = 0;
    // Extra entries in the longer list are ignored, so index [2, 3] with strides [12, 4, 1] gives
    // 2×12 + 3×4 = 36.
    const std::size_t n = std::min(index.size(), strides.size());
    for (std::size_t k = 0; k < n; ++k) offset += index[k] * strides[k];
    return offset;
}

void fillFloat16Range(const MLMultiArray &array, int64_t lower, int64_t upper, Float16 value) {
    const auto &shape = array.shape();
    if (array.dataType() != MLMultiArrayDataType::float16 || shape.size() != 3 || shape[0] != 1 || shape[1] != 1)
        throw std::invalid_argument("fillFloat16Range needs a float16 array of shape [1, 1, N].");
    if (lower < 0 || lower > upper || upper > shape[2])
        throw std::out_of_range("The range " + std::to_string(lower) + "..<" + std::to_string(upper) + " is outside the logits.");
    Float16 *data = array.data<Float16>();
    const int64_t stride = array.strides()[2];
    // A unit stride makes the range contiguous, so the block fill can be used; otherwise each
    // element is written at i times the stride.
    if (stride == 1) {
        fillHalves(data + lower, static_cast<std::size_t>(upper - lower), value);
    } else {
        for (int64_t i = lower; i < upper; ++i) data[i * stride] = value;
    }
}

} // namespace ventrix
