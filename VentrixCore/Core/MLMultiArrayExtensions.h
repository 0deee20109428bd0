#pragma once

#include "platform/ml/Float16.h"
#include "platform/ml/MLMultiArray.h"
#include "platform/ml/PixelBuffer.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

namespace ventrix {

/// The value kinds initFilled writes; any other kind leaves the new array as created (zero-filled).
using MLFillValue = std::variant<std::monostate, platform::ml::Float16, float, double, int32_t, int8_t>;

namespace detail {
platform::ml::MLMultiArray initFilledWith(const std::vector<int64_t> &shape, platform::ml::MLMultiArrayDataType dataType,
                                          const MLFillValue &value);
template <class T> constexpr bool isFillKind = std::is_same_v<T, platform::ml::Float16> || std::is_same_v<T, float> ||
                                               std::is_same_v<T, double> || std::is_same_v<T, int32_t> ||
                                               std::is_same_v<T, int8_t>;
} // namespace detail

/// A new multi-array of that shape and type whose every element is `value` when the value has exactly
/// the element type's kind (Float16 for float16, float for float32, double, int32_t, int8_t); a value of
/// another kind leaves the array zero-filled and is not an error. float16 arrays are made on a padded
/// PixelBuffer, and every row is filled (not only the first `count` halves of the buffer).
/// Throws MLMultiArrayCreationError (pixelBufferFailed) when a float16 buffer cannot be made (empty
/// shape, a zero dimension), and platform::ml::MLError for other impossible shapes.
template <class T>
platform::ml::MLMultiArray initFilled(const std::vector<int64_t> &shape, platform::ml::MLMultiArrayDataType dataType, T value) {
    if constexpr (detail::isFillKind<T>) return detail::initFilledWith(shape, dataType, MLFillValue(value));
    else return detail::initFilledWith(shape, dataType, MLFillValue());
}

/// A zero-filled float16 pixel buffer for `shape`: width = the last dimension, height = the product of the
/// others (1 for one dimension). Absent for an empty shape or one no buffer can hold.
std::optional<platform::ml::PixelBuffer> ioSurfaceBacked(const std::vector<int64_t> &shape);

/// An int32 array of shape [1, …, 1, count] (`rank` dimensions) holding the values in order.
/// Throws std::invalid_argument for a rank below 1 and std::out_of_range for a value outside int32.
platform::ml::MLMultiArray fromInt32Tokens(const std::vector<int64_t> &values, int rank);

/// Σ index[k] × strides[k] over the shorter of the two lists; strides default to the array's own.
int64_t linearOffset(const platform::ml::MLMultiArray &array, std::span<const int64_t> index);
int64_t linearOffset(const platform::ml::MLMultiArray &array, std::span<const int64_t> index, std::span<const int64_t> strides);
inline int64_t linearOffset(const platform::ml::MLMultiArray &array, std::initializer_list<int64_t> index) {
    return linearOffset(array, std::span<const int64_t>(index.begin(), index.size()));
}
inline int64_t linearOffset(const platform::ml::MLMultiArray &array, std::initializer_list<int64_t> index,
                            std::initializer_list<int64_t> strides) {
    return linearOffset(array, std::span<const int64_t>(index.begin(), index.size()),
                        std::span<const int64_t>(strides.begin(), strides.size()));
}

/// Writes `value` at positions lower ..< upper of a float16 logits array of shape [1, 1, N], through its
/// last stride, in one pass. lower == upper writes nothing. A wrong array (type or shape) throws
/// std::invalid_argument and a range outside 0 ≤ lower ≤ upper ≤ N throws std::out_of_range, before
/// anything is written.
void fillFloat16Range(const platform::ml::MLMultiArray &array, int64_t lower, int64_t upper, platform::ml::Float16 value);

/// Writes `value` at every full index in `indexes` (one entry per dimension); index lists of another
/// length or with an entry outside its dimension are skipped silently. The value must be of the array's
/// element type (Float16, float, double, int32_t, int8_t), else std::logic_error. No allocation.
template <class T> void fillIndexes(const platform::ml::MLMultiArray &array, const std::vector<std::vector<int64_t>> &indexes, T value) {
    static_assert(detail::isFillKind<T>, "fillIndexes takes a value of an element type");
    T *data = array.data<T>();  // throws std::logic_error for the wrong type
    const auto &shape = array.shape();
    const auto &strides = array.strides();
    const std::size_t rank = shape.size();
    for (const auto &index : indexes) {
        if (index.size() != rank) continue;
        int64_t offset = 0;
        bool inside = true;
        for (std::size_t k = 0; k < rank; ++k) {
            if (index[k] < 0 || index[k] >= shape[k]) {
                inside = false;
                break;
            }
            offset += index[k] * strides[k];
        }
        if (inside) data[offset] = value;
    }
}

} // namespace ventrix
