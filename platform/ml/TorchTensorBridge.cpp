/*
 * Converts between the platform's multi-arrays and LibTorch tensors. Views wrap an array's own
 * elements, using its strides and a deleter that holds the array. modelInputFrom converts or
 * widens an array into what a model expects. arrayFrom turns results back into arrays, copying
 * unless adoption is allowed and the layout is dense, and arrayOwning keeps the tensor alive
 * inside the array. copyInto writes a tensor into an existing array.
 */
#include "platform/ml/TorchTensorBridge.h"

#include <ATen/ATen.h>
#include <ATen/MemoryOverlap.h>

#include <functional>

namespace platform::ml::detail {

at::ScalarType scalarTypeOf(MLMultiArrayDataType type) {
    switch (type) {
    case MLMultiArrayDataType::float16: return at::kHalf;
    case MLMultiArrayDataType::float32: return at::kFloat;
    case MLMultiArrayDataType::float64: return at::kDouble;
    case MLMultiArrayDataType::int32: return at::kInt;
    case MLMultiArrayDataType::int8: return at::kChar;
    }
    // Reached only for a value outside the listed enumerators; it falls back to float32.
    return at::kFloat;
}

std::optional<MLMultiArrayDataType> dataTypeOf(at::ScalarType type) {
    switch (type) {
    case at::kHalf: return MLMultiArrayDataType::float16;
    case at::kFloat: return MLMultiArrayDataType::float32;
    case at::kDouble: return MLMultiArrayDataType::float64;
    case at::kInt: return MLMultiArrayDataType::int32;
    case at::kChar: return MLMultiArrayDataType::int8;
    // Other LibTorch types have no array counterpart, so callers get an empty optional.
    default: return std::nullopt;
    }
}

at::Tensor viewOf(const MLMultiArray &array) {
    // The deleter holds a handle to the array, so the tensor can outlive the caller's copy.
    std::function<void(void *)> release = [keep = array](void *) mutable { keep = MLMultiArray(); };
    // Shape and strides pass through unchanged, so the padded rows of an array made on a pixel
    // buffer stay padded in the view.
    return at::from_blob(array.dataPointer(), array.shape(), array.strides(), release,
                         at::TensorOptions().dtype(scalarTypeOf(array.dataType())));
}

namespace {

/// Widens a float16 array of any layout into a packed float32 tensor, one run of the innermost
/// dimension at a time (that is where padded rows stay contiguous).
at::Tensor widenFloat16(const MLMultiArray &array) {
    at::Tensor result = at::empty(array.shape(), at::TensorOptions().dtype(at::kFloat));
    // An empty array returns the tensor unwritten.
    if (array.count() == 0) return result;
    const auto &shape = array.shape();
    const auto &strides = array.strides();
    const Float16 *source = array.data<Float16>();
    float *destination = result.data_ptr<float>();
    // A rank-0 array holds a single element at offset zero.
    if (shape.empty()) {
        destination[0] = source[0].toFloat();
        return result;
    }
    const std::size_t rank = shape.size();
    const int64_t rowLength = shape[rank - 1];
    const int64_t innerStride = strides[rank - 1];
    // Counts the runs of the innermost dimension: shape [1, 80, 1, 3000] gives 240000 / 3000 = 80
    // rows, and row r is written at r * 3000 in the packed result.
    const int64_t rows = array.count() / rowLength;
    std::vector<int64_t> index(rank - 1, 0);
    for (int64_t row = 0; row < rows; ++row) {
        int64_t offset = 0;
        // The source offset is rebuilt from the outer index and strides, because padded strides
        // make it differ from row * rowLength.
        for (std::size_t k = 0; k + 1 < rank; ++k) offset += index[k] * strides[k];
        float *out = destination + row * rowLength;
        // With a unit inner stride the bulk converter handles the whole run; otherwise elements
        // are read one at a time.
        if (innerStride == 1) {
            convertFloat16ToFloat(source + offset, out, static_cast<std::size_t>(rowLength));
        } else {
            for (int64_t i = 0; i < rowLength; ++i) out[i] = source[offset + i * innerStride].toFloat();
        }
        // Odometer step: raises the last outer index and carries into earlier ones, so rows are
        // visited in the same row-major order as the packed destination.
        for (std::size_t k = rank - 1; k-- > 0;) {
            if (++index[k] < shape[k]) break;
            index[k] = 0;
        }
    }
    return result;
}

/// An array over a dense tensor's elements that keeps the tensor alive.
MLMultiArray arrayOwning(at::Tensor tensor, std::vector<int64_t> shape, MLMultiArrayDataType type) {
    std::vector<int64_t> strides(tensor.strides().begin(), tensor.strides().end());
    void *data = tensor.data_ptr();
    auto owner =
        std::shared_ptr<void>(new at::Tensor(std::move(tensor)), [](void *p) { delete static_cast<at::Tensor *>(p); });
    return MLMultiArray(data, std::move(shape), type, std::move(strides), std::move(owner));
}

} // namespace

at::Tensor modelInputFrom(const MLMultiArray &array, MLMultiArrayDataType integerType) {
    switch (array.dataType()) {
    // float32 is viewed without a copy; float16 goes through widenFloat16 so padded layouts are
    // handled, and float64 through one to() conversion.
    case MLMultiArrayDataType::float32: return viewOf(array);
    case MLMultiArrayDataType::float16: return widenFloat16(array);
    case MLMultiArrayDataType::float64: return viewOf(array).to(at::kFloat);
    case MLMultiArrayDataType::int32:
    case MLMultiArrayDataType::int8: {
        at::Tensor view = viewOf(array);
        // An integer array already of integerType is passed as a view; otherwise to() makes a
        // converted copy.
        return array.dataType() == integerType ? view : view.to(scalarTypeOf(integerType));
    }
    }
    return viewOf(array);
}

MLMultiArray arrayFrom(const at::Tensor &tensor, MLMultiArrayDataType type, bool mayAdopt) {
    std::vector<int64_t> shape(tensor.sizes().begin(), tensor.sizes().end());
    if (type == MLMultiArrayDataType::float16) {
        // Narrow with our own converter: one pass, into fresh memory that is not cleared first (every
        // element is written).
        const at::Tensor packed = tensor.to(at::kFloat).contiguous();
        const std::size_t count = static_cast<std::size_t>(packed.numel());
        at::Tensor narrow = at::empty(shape, at::TensorOptions().dtype(at::kHalf));
        convertFloatToFloat16(packed.data_ptr<float>(), static_cast<Float16 *>(narrow.data_ptr()), count);
        return arrayOwning(std::move(narrow), std::move(shape), type);
    }
    at::Tensor converted = tensor.to(scalarTypeOf(type));
    // to() returns the same tensor when no conversion is needed, so is_same tells whether the
    // values already sit in new memory.
    const bool fresh = !converted.is_same(tensor);
    // A clone is made when the result would still be the caller's tensor and adoption is not
    // allowed, or when the layout is not dense and non-overlapping; the clone is packed row-major.
    if ((!fresh && !mayAdopt) || !converted.is_non_overlapping_and_dense()) {
        converted = converted.clone(at::MemoryFormat::Contiguous);
    }
    return arrayOwning(std::move(converted), std::move(shape), type);
}

void copyInto(const at::Tensor &source, const MLMultiArray &destination) {
    at::Tensor target = viewOf(destination);
    at::Tensor values = source;
    // When the source shares memory with the destination, it is cloned first so copy_ never reads
    // elements it has already overwritten.
    if (at::get_overlap_status(values, target) != at::MemOverlapStatus::No) values = values.clone();
    target.copy_(values);
}

} // namespace platform::ml::detail
