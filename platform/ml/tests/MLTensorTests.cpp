/*
 * Tests MLTensor reading an MLMultiArray in logical element order and copying it into packed
 * arrays of a chosen type, and shows that a tensor keeps its source array alive. It also
 * round-trips an MLModelDescription through JSON, including type aliases, metadata values and
 * lookups by name.
 */
#include "platform/ml/MLModelDescription.h"
#include "platform/ml/MLTensor.h"
#include "platform/ml/PixelBuffer.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::ml;

TEST(MLTensor, ReadsPaddedArraysInElementOrderAndConverts) {
    // The pixel buffer pads each 3-element row, so the tensor must skip padding when reading.
    MLMultiArray halves(*PixelBuffer::createFloat16(3, 2), {2, 3});
    // Fills the values -2.5, -1.5, -0.5, 0.5, 1.5, 2.5 in element order.
    for (int64_t i = 0; i < 6; ++i) halves.setValue(i, static_cast<double>(i) - 2.5);
    const MLTensor tensor(halves);
    EXPECT_EQ(tensor.shape(), (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(tensor.scalarType(), MLMultiArrayDataType::float16);
    EXPECT_EQ(tensor.scalarCount(), 6);

    const MLMultiArray floats = tensor.shapedArray(MLMultiArrayDataType::float32);
    EXPECT_TRUE(floats.isContiguous());
    for (int64_t i = 0; i < 6; ++i) EXPECT_EQ(floats.data<float>()[i], static_cast<float>(i) - 2.5f);
    const MLMultiArray integers = tensor.shapedArray(MLMultiArrayDataType::int32);
    // Truncation toward zero turns -2.5 into -2 and 2.5 into 2.
    EXPECT_EQ(integers.data<int32_t>()[0], -2);  // toward zero
    EXPECT_EQ(integers.data<int32_t>()[5], 2);

    // Same type: still a copy, so writing into it leaves the tensor's array alone.
    const MLMultiArray copy = tensor.shapedArray(MLMultiArrayDataType::float16);
    copy.setValue(0, 100.0);
    EXPECT_EQ(halves.value(0), -2.5);
}

TEST(MLTensor, KeepsItsArrayAlive) {
    std::optional<MLTensor> tensor;
    {
        MLMultiArray array({3}, MLMultiArrayDataType::int32);
        array.setValue(2, 7);
        // The array goes out of scope here; the tensor's reference must keep its storage valid.
        tensor.emplace(array);
    }
    EXPECT_EQ(tensor->shapedArray(MLMultiArrayDataType::float32).value(2), 7.0);
}

TEST(MLModelDescription, RoundTripsThroughJson) {
    const auto description = MLModelDescription::fromJson(R"({
        "inputs": [{"name": "input_ids", "dataType": "int32", "shape": [1]}],
        "outputs": [{"name": "logits", "dataType": "float16", "shape": [1, 1, 51865]}],
        "states": [{"name": "key_cache", "dataType": "double", "shape": [4, 0]}],
        "metadata": {"author": "tests", "layers": 4}})");
    EXPECT_EQ(description.states.at(0).dataType, MLMultiArrayDataType::float64);
    EXPECT_EQ(description.metadata.at("layers"), "4");
    EXPECT_EQ(description.outputDescriptionsByName().at("logits").shape, (std::vector<int64_t>{1, 1, 51865}));
    EXPECT_EQ(description.input("logits"), nullptr);
    // Writing the description out and parsing it again must give an equal description.
    EXPECT_EQ(MLModelDescription::fromJson(description.toJson()), description);
}

} // namespace
