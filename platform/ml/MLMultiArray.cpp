/*
 * Builds and reads multi-arrays. Each constructor fills a shared Impl with the owner, the data
 * pointer, the type, the shape, the element strides and the count, in one of three ways: fresh
 * zeroed aligned memory, memory the caller gives, or a pixel buffer's padded rows. offset turns a
 * full or linear index into an element offset through the strides. readAt and writeAt then convert
 * between the stored type and double. Copies share the Impl, so writes through one handle show in
 * all of them.
 */
#include "platform/ml/MLMultiArray.h"

#include "platform/ml/MLError.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace platform::ml {

namespace {

// Fresh storage is allocated with this alignment, and the deleter must free it with the same
// value.
constexpr std::size_t storageAlignment = 64;

std::string shapeText(const std::vector<int64_t> &shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

// Multiplies the dimensions with an overflow check. For example, [2, 3, 4] gives 24, an empty
// shape gives 1 and any zero dimension gives 0.
int64_t checkedCount(const std::vector<int64_t> &shape) {
    int64_t count = 1;
    for (int64_t dimension : shape) {
        if (dimension < 0) throw MLError(MLError::Code::invalidArray, "A multi-array cannot have the shape " + shapeText(shape) + ".");
        if (__builtin_mul_overflow(count, dimension, &count))
            throw MLError(MLError::Code::invalidArray, "A multi-array of shape " + shapeText(shape) + " is too large.");
    }
    return count;
}

// Row-major element strides with the last stride 1. A zero dimension counts as 1, so strides stay
// positive: [2, 3, 4] gives [12, 4, 1] and [2, 0, 4] gives [4, 4, 1].
std::vector<int64_t> packedStrides(const std::vector<int64_t> &shape) {
    std::vector<int64_t> strides(shape.size(), 1);
    for (std::size_t k = shape.size(); k-- > 1;) strides[k - 1] = strides[k] * std::max<int64_t>(shape[k], 1);
    return strides;
}

// NaN gives 0, values past the type's range saturate, and the rest truncate toward zero. For int8,
// 300.7 gives 127 and -2.9 gives -2.
template <class T> T toInteger(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (value >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

} // namespace

// The data pointer stays null and the count 0, matching the shape [0].
MLMultiArray::MLMultiArray() : impl_(std::make_shared<Impl>()) {
    impl_->shape = {0};
    impl_->strides = {1};
}

MLMultiArray::MLMultiArray(std::vector<int64_t> shape, MLMultiArrayDataType dataType) : impl_(std::make_shared<Impl>()) {
    const int64_t count = checkedCount(shape);
    std::size_t bytes = 0;
    // The byte size is checked separately from the element count, because a count that fits can
    // still overflow once multiplied by the element width.
    if (__builtin_mul_overflow(static_cast<std::size_t>(count), elementSize(dataType), &bytes))
        throw MLError(MLError::Code::invalidArray, "A multi-array of shape " + shapeText(shape) + " is too large.");
    // A zero-element array still gets one byte, so its data pointer is never null.
    bytes = std::max<std::size_t>(bytes, 1);
    // The nothrow form lets an allocation failure surface as MLError instead of std::bad_alloc.
    void *memory = ::operator new(bytes, std::align_val_t(storageAlignment), std::nothrow);
    if (!memory) throw MLError(MLError::Code::invalidArray, "There is not enough memory for a multi-array of shape " + shapeText(shape) + ".");
    std::memset(memory, 0, bytes);
    impl_->owner = std::shared_ptr<void>(memory, [](void *p) { ::operator delete(p, std::align_val_t(storageAlignment)); });
    impl_->data = memory;
    impl_->dataType = dataType;
    // The strides are computed before the shape is moved out of the parameter; reversing these two
    // lines would read an emptied vector.
    impl_->strides = packedStrides(shape);
    impl_->shape = std::move(shape);
    impl_->count = count;
}

MLMultiArray::MLMultiArray(void *data, std::vector<int64_t> shape, MLMultiArrayDataType dataType,
                           std::vector<int64_t> strides, std::shared_ptr<void> owner)
    : impl_(std::make_shared<Impl>()) {
    const int64_t count = checkedCount(shape);
    if (strides.size() != shape.size())
        throw MLError(MLError::Code::invalidArray, "A multi-array of shape " + shapeText(shape) + " cannot have the strides " + shapeText(strides) + ".");
    for (int64_t stride : strides)
        if (stride < 0) throw MLError(MLError::Code::invalidArray, "A multi-array cannot have the strides " + shapeText(strides) + ".");
    // Null memory is allowed only when there are no elements to reach. A null owner leaves the
    // lifetime to the caller.
    if (!data && count > 0) throw MLError(MLError::Code::invalidArray, "A multi-array needs memory for its elements.");
    impl_->owner = std::move(owner);
    impl_->data = data;
    impl_->dataType = dataType;
    impl_->shape = std::move(shape);
    impl_->strides = std::move(strides);
    impl_->count = count;
}

// The height is the product of every dimension but the last. For example, a shape of [1, 80, 1,
// 3000] fits a buffer 3000 wide and 80 high. A one-dimensional shape has height 1.
MLMultiArray::MLMultiArray(const PixelBuffer &buffer, std::vector<int64_t> shape) : impl_(std::make_shared<Impl>()) {
    const int64_t count = checkedCount(shape);
    int64_t height = 1;
    for (std::size_t k = 0; k + 1 < shape.size(); ++k) height *= shape[k];
    if (shape.empty() || shape.back() != buffer.width() || height != buffer.height())
        throw MLError(MLError::Code::invalidArray, "The shape " + shapeText(shape) + " does not describe a pixel buffer of " +
                                                       std::to_string(buffer.width()) + " by " + std::to_string(buffer.height()) + ".");
    std::vector<int64_t> strides(shape.size(), 1);
    if (shape.size() >= 2) {
        // The row stride comes from the padded row width. With 6016 bytes per row, [1, 80, 1,
        // 3000] gets the strides [240640, 3008, 3008, 1].
        strides[shape.size() - 2] = static_cast<int64_t>(buffer.bytesPerRow() / sizeof(Float16));
        for (std::size_t k = shape.size() - 2; k-- > 0;) strides[k] = strides[k + 1] * shape[k + 1];
    }
    // Sharing the buffer's storage keeps the pixels alive after the PixelBuffer handle is gone.
    impl_->owner = buffer.storage();
    impl_->data = buffer.baseAddress();
    impl_->dataType = MLMultiArrayDataType::float16;
    impl_->shape = std::move(shape);
    impl_->strides = std::move(strides);
    impl_->count = count;
}

// Walks from the last dimension, skipping the stride of any size-1 dimension. The padded example
// above fails at the 80-row dimension, since it expects 3000 and finds 3008; with 6000 bytes per
// row it passes.
bool MLMultiArray::isContiguous() const {
    int64_t expected = 1;
    for (std::size_t k = impl_->shape.size(); k-- > 0;) {
        if (impl_->shape[k] != 1 && impl_->strides[k] != expected) return false;
        expected *= impl_->shape[k];
    }
    return true;
}

// Sums index times stride over the dimensions: the strides [12, 4, 1] and the index [1, 2, 3] give
// 12 + 8 + 3 = 23.
int64_t MLMultiArray::offset(const std::vector<int64_t> &index) const {
    if (index.size() != impl_->shape.size()) throw std::out_of_range("index " + shapeText(index) + " does not fit an array of shape " + shapeText(impl_->shape));
    int64_t result = 0;
    for (std::size_t k = 0; k < index.size(); ++k) {
        if (index[k] < 0 || index[k] >= impl_->shape[k])
            throw std::out_of_range("index " + shapeText(index) + " is outside an array of shape " + shapeText(impl_->shape));
        result += index[k] * impl_->strides[k];
    }
    return result;
}

// Passing the count check means every dimension is at least 1, so the modulo below never divides
// by zero. Digits are peeled off from the last dimension: for the shape [80, 3000] with strides
// [3008, 1], element 3001 is at 1 + 3008 = 3009.
int64_t MLMultiArray::offset(int64_t linearIndex) const {
    if (linearIndex < 0 || linearIndex >= impl_->count)
        throw std::out_of_range("element " + std::to_string(linearIndex) + " is outside an array of shape " + shapeText(impl_->shape));
    int64_t result = 0;
    for (std::size_t k = impl_->shape.size(); k-- > 0;) {
        const int64_t dimension = impl_->shape[k];
        result += (linearIndex % dimension) * impl_->strides[k];
        linearIndex /= dimension;
    }
    return result;
}

// The public accessors bounds-check through offset, because readAt and writeAt index the raw
// pointer unchecked.
double MLMultiArray::value(const std::vector<int64_t> &index) const { return readAt(offset(index)); }
double MLMultiArray::value(int64_t linearIndex) const { return readAt(offset(linearIndex)); }
void MLMultiArray::setValue(const std::vector<int64_t> &index, double value) const { writeAt(offset(index), value); }
void MLMultiArray::setValue(int64_t linearIndex, double value) const { writeAt(offset(linearIndex), value); }

// The data pointer is cast by the stored type, and float16 is widened through float. The return
// after the switch is reached only for a value outside the enumerators.
double MLMultiArray::readAt(int64_t offset) const {
    switch (impl_->dataType) {
    case MLMultiArrayDataType::float16: return static_cast<const Float16 *>(impl_->data)[offset].toFloat();
    case MLMultiArrayDataType::float32: return static_cast<const float *>(impl_->data)[offset];
    case MLMultiArrayDataType::float64: return static_cast<const double *>(impl_->data)[offset];
    case MLMultiArrayDataType::int32: return static_cast<const int32_t *>(impl_->data)[offset];
    case MLMultiArrayDataType::int8: return static_cast<const int8_t *>(impl_->data)[offset];
    }
    return 0;
}

// This is const because the elements belong to the shared storage, not to the handle. Floating
// types narrow by cast, with float16 going through float; integers saturate through toInteger.
void MLMultiArray::writeAt(int64_t offset, double value) const {
    switch (impl_->dataType) {
    case MLMultiArrayDataType::float16: static_cast<Float16 *>(impl_->data)[offset] = Float16::fromFloat(static_cast<float>(value)); break;
    case MLMultiArrayDataType::float32: static_cast<float *>(impl_->data)[offset] = static_cast<float>(value); break;
    case MLMultiArrayDataType::float64: static_cast<double *>(impl_->data)[offset] = value; break;
    case MLMultiArrayDataType::int32: static_cast<int32_t *>(impl_->data)[offset] = toInteger<int32_t>(value); break;
    case MLMultiArrayDataType::int8: static_cast<int8_t *>(impl_->data)[offset] = toInteger<int8_t>(value); break;
    }
}

} // namespace platform::ml
