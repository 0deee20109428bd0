/*
 * Checks how MLMultiArray lays out and converts data. Fresh arrays are packed row-major, 64-byte
 * aligned and zero-filled, and copies share one buffer. Values are converted to the element type
 * with saturation and truncation. Arrays over pixel buffers use padded row strides. Arrays over
 * external memory take custom strides and an owner. Bad shapes, strides and indexes throw.
 */
#include "platform/ml/MLError.h"
#include "platform/ml/MLMultiArray.h"
#include "platform/ml/PixelBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace platform::ml;

TEST(MLMultiArray, FreshArraysArePackedZeroFilledAndShared) {
    MLMultiArray array({2, 3, 4}, MLMultiArrayDataType::int32);
    EXPECT_EQ(array.shape(), (std::vector<int64_t>{2, 3, 4}));
    // Row-major strides for {2, 3, 4} are 3*4 = 12, then 4, then 1.
    EXPECT_EQ(array.strides(), (std::vector<int64_t>{12, 4, 1}));
    EXPECT_EQ(array.count(), 24);
    EXPECT_TRUE(array.isContiguous());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array.dataPointer()) % 64, 0u);
    for (int64_t i = 0; i < array.count(); ++i) EXPECT_EQ(array.data<int32_t>()[i], 0);

    MLMultiArray copy = array;  // a reference, as on the platform
    copy.setValue({1, 2, 3}, 42.0);
    // Index {1, 2, 3} is flat element 1*12 + 2*4 + 3 = 23, written through the copy and read
    // through the original.
    EXPECT_EQ(array.data<int32_t>()[23], 42);
    EXPECT_TRUE(copy.sharesStorageWith(array));
    // data<T>() checks T against the element type and throws logic_error on a mismatch.
    EXPECT_THROW(array.data<float>(), std::logic_error);
}

TEST(MLMultiArray, ValuesConvertToTheElementType) {
    MLMultiArray halves({4}, MLMultiArrayDataType::float16);
    halves.setValue(0, -10000);
    // The exact bit pattern pins how -10000 is rounded into half precision; reading it back must
    // give -10000 again.
    EXPECT_EQ(halves.data<Float16>()[0].bits, 0xF0E2);
    EXPECT_EQ(halves.value(0), -10000.0);
    MLMultiArray bytes({2}, MLMultiArrayDataType::int8);
    bytes.setValue(0, 300.0);   // saturates instead of wrapping
    bytes.setValue(1, -2.7);    // truncates toward zero
    EXPECT_EQ(bytes.data<int8_t>()[0], 127);
    EXPECT_EQ(bytes.data<int8_t>()[1], -2);
    MLMultiArray doubles({1}, MLMultiArrayDataType::float64);
    doubles.setValue(0, 0.1);
    EXPECT_EQ(doubles.data<double>()[0], 0.1);
}

TEST(MLMultiArray, PixelBufferRowsArePaddedAndAddressedThroughStrides) {
    // 3000 halves need 6000 bytes; rows start every 6016 bytes (64-byte alignment), so the row stride is 3008.
    auto buffer = PixelBuffer::createFloat16(3000, 80);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->bytesPerRow(), 6016u);
    MLMultiArray mel(*buffer, {1, 80, 1, 3000});
    EXPECT_EQ(mel.dataType(), MLMultiArrayDataType::float16);
    // 80 rows of 3008 give 240640. The dimension of size 1 before the last dimension carries the
    // row stride 3008 as well.
    EXPECT_EQ(mel.strides(), (std::vector<int64_t>{240640, 3008, 3008, 1}));
    EXPECT_FALSE(mel.isContiguous());
    // Index {0, 2, 0, 5} skips two padded rows: 2*3008 + 5.
    EXPECT_EQ(mel.offset({0, 2, 0, 5}), 2 * 3008 + 5);
    EXPECT_EQ(mel.offset(3000), 3008);  // the first element of the second row, skipping the padding

    mel.setValue({0, 1, 0, 2999}, 1.5);
    // {0, 1, 0, 2999} lands at storage slot 3008 + 2999, the last real element of the second row.
    EXPECT_EQ(mel.data<Float16>()[3008 + 2999].toFloat(), 1.5f);
    // Slot 3000 lies in the first row's padding, and setValue never writes there.
    EXPECT_EQ(mel.data<Float16>()[3000].bits, 0);  // padding untouched

    // A single row of 7 halves is addressed with stride 1.
    MLMultiArray vector(*PixelBuffer::createFloat16(7, 1), {7});
    EXPECT_EQ(vector.strides(), (std::vector<int64_t>{1}));
    // A shape of 80 rows of 2999 does not match the buffer's rows of 3000, so it is refused.
    EXPECT_THROW(MLMultiArray(*buffer, {80, 2999}), MLError);
}

TEST(MLMultiArray, PixelBuffersRefuseImpossibleSizes) {
    EXPECT_FALSE(PixelBuffer::createFloat16(0, 4));
    EXPECT_FALSE(PixelBuffer::createFloat16(4, -1));
    // 2^62 by 2^62 elements overflows any size, and creation returns nothing instead of wrapping.
    EXPECT_FALSE(PixelBuffer::createFloat16(int64_t{1} << 62, int64_t{1} << 62));
    auto buffer = PixelBuffer::createFloat16(5, 6);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->width(), 5);
    EXPECT_EQ(buffer->height(), 6);
}

TEST(MLMultiArray, ExternalMemoryWithStridesAndOwnership) {
    auto memory = std::make_shared<std::vector<float>>(12, 0.0f);
    for (int i = 0; i < 12; ++i) (*memory)[i] = static_cast<float>(i);
    // A 2x3 view over every other column of a 2x6 buffer.
    MLMultiArray view(memory->data(), {2, 3}, MLMultiArrayDataType::float32, {6, 2}, memory);
    memory.reset();  // the array keeps the buffer alive
    EXPECT_EQ(view.value({1, 2}), 10.0);
    EXPECT_EQ(view.value(4), 8.0);
    EXPECT_FALSE(view.isContiguous());

    float scratch[4] = {};
    // A single stride for a two-dimensional shape is refused, and so is a negative stride on the
    // next line.
    EXPECT_THROW(MLMultiArray(scratch, {2, 2}, MLMultiArrayDataType::float32, {2}, nullptr), MLError);
    EXPECT_THROW(MLMultiArray(scratch, {2, 2}, MLMultiArrayDataType::float32, {-2, 1}, nullptr), MLError);
}

TEST(MLMultiArray, InvalidShapesAndIndexesAreErrors) {
    try {
        MLMultiArray({2, -1}, MLMultiArrayDataType::float32);
        FAIL() << "a negative dimension was accepted";
    } catch (const MLError &error) {
        EXPECT_EQ(error.code(), MLError::Code::invalidArray);
    }
    // 2^40 by 2^40 is 2^80 elements, far too many, so the constructor throws MLError.
    EXPECT_THROW(MLMultiArray({int64_t{1} << 40, int64_t{1} << 40}, MLMultiArrayDataType::float32), MLError);
    MLMultiArray array({2, 2}, MLMultiArrayDataType::float32);
    EXPECT_THROW(array.value({2, 0}), std::out_of_range);
    // An index with fewer coordinates than the shape has dimensions is out of range.
    EXPECT_THROW(array.value(std::vector<int64_t>{0}), std::out_of_range);
    EXPECT_THROW(array.setValue(4, 1.0), std::out_of_range);
    // A default-constructed array has shape {0} and no elements.
    MLMultiArray empty;
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(empty.shape(), (std::vector<int64_t>{0}));
}

} // namespace
