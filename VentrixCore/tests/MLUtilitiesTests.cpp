#include "VentrixCore/Core/MLComputeUnitsExtensions.h"
#include "VentrixCore/Core/MLModelExtensions.h"
#include "VentrixCore/Core/MLMultiArrayCreationError.h"
#include "VentrixCore/Core/MLMultiArrayExtensions.h"
#include "VentrixCore/Core/MLTensorExtensions.h"
#include "platform/ml/MLError.h"
#include "testing/TemporaryDirectory.h"
#include "testing/models/ModelArchiveBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace platform::ml;
using namespace ventrix;

constexpr Float16 minusInfinity = Float16::negativeInfinity();

std::vector<double> valuesOf(const MLMultiArray &array) {
    std::vector<double> values;
    for (int64_t i = 0; i < array.count(); ++i) values.push_back(array.value(i));
    return values;
}

TEST(MLComputeUnitsNames, EveryCodeHasANameAndALabel) {
    struct Case { int code; const char *name; const char *label; };
    const Case cases[] = {{0, "cpuOnly", "CPU"}, {1, "cpuAndGPU", "GPU"}, {2, "all", "All"},
                          {3, "cpuAndNeuralEngine", "Neural Engine"}, {7, "unknown", "Unknown"}, {-1, "unknown", "Unknown"}};
    for (const auto &c : cases) {
        EXPECT_EQ(descriptionName(static_cast<MLComputeUnits>(c.code)), c.name) << c.code;
        EXPECT_EQ(shortLabel(static_cast<MLComputeUnits>(c.code)), c.label) << c.code;
    }
}

TEST(MLMultiArrayInitFilled, FillsOnlyWithAValueOfTheElementKind) {
    const auto halves = initFilled({1, 4}, MLMultiArrayDataType::float32, 0.5f);
    EXPECT_EQ(valuesOf(halves), (std::vector<double>{0.5, 0.5, 0.5, 0.5}));
    const auto untouched = initFilled({1, 4}, MLMultiArrayDataType::float32, int64_t{3});
    EXPECT_EQ(valuesOf(untouched), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(valuesOf(initFilled({3}, MLMultiArrayDataType::float64, 0.25)), (std::vector<double>{0.25, 0.25, 0.25}));
    EXPECT_EQ(valuesOf(initFilled({2}, MLMultiArrayDataType::int32, int32_t{-7})), (std::vector<double>{-7, -7}));
    EXPECT_EQ(valuesOf(initFilled({2}, MLMultiArrayDataType::int8, int8_t{5})), (std::vector<double>{5, 5}));
    EXPECT_EQ(valuesOf(initFilled({2}, MLMultiArrayDataType::float32, 1.0)), (std::vector<double>{0, 0}));  // double ≠ float
}

TEST(MLMultiArrayInitFilled, Float16ArraysFillEveryPaddedRow) {
    // 5 halves per row, rows padded to 32: a fill of `count` halves from the start would miss rows 2 to 6.
    const auto array = initFilled({2, 3, 5}, MLMultiArrayDataType::float16, Float16::fromFloat(-10000.0f));
    EXPECT_EQ(array.strides(), (std::vector<int64_t>{96, 32, 1}));
    for (double value : valuesOf(array)) EXPECT_EQ(value, -10000.0);
    EXPECT_EQ(array.data<Float16>()[5].bits, 0);  // padding stays zero

    const auto unfilled = initFilled({2, 2}, MLMultiArrayDataType::float16, 1.0f);  // a float is not a half
    EXPECT_EQ(valuesOf(unfilled), (std::vector<double>{0, 0, 0, 0}));

    for (const std::vector<int64_t> &shape : {std::vector<int64_t>{}, std::vector<int64_t>{0, 3}, std::vector<int64_t>{4, 0}}) {
        try {
            initFilled(shape, MLMultiArrayDataType::float16, Float16());
            ADD_FAILURE() << "made a float16 array of rank " << shape.size();
        } catch (const MLMultiArrayCreationError &error) {
            EXPECT_EQ(error.code(), MLMultiArrayCreationError::Code::pixelBufferFailed);
            EXPECT_STREQ(error.what(), "Failed to create IOSurface-backed pixel buffer for MLMultiArray");
        }
    }
}

TEST(MLMultiArrayIoSurfaceBacked, BufferSidesFollowTheShape) {
    const auto buffer = ioSurfaceBacked({2, 3, 5});
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->width(), 5);
    EXPECT_EQ(buffer->height(), 6);
    const auto line = ioSurfaceBacked({7});
    ASSERT_TRUE(line);
    EXPECT_EQ(line->width(), 7);
    EXPECT_EQ(line->height(), 1);
    EXPECT_FALSE(ioSurfaceBacked({}));
    EXPECT_FALSE(ioSurfaceBacked({int64_t{1} << 40, int64_t{1} << 40, 2}));
}

TEST(MLMultiArrayTokens, ShapeIsOnesThenTheCount) {
    const auto tokens = fromInt32Tokens({50258, 50259}, 3);
    EXPECT_EQ(tokens.shape(), (std::vector<int64_t>{1, 1, 2}));
    EXPECT_EQ(tokens.dataType(), MLMultiArrayDataType::int32);
    EXPECT_EQ(valuesOf(tokens), (std::vector<double>{50258, 50259}));
    EXPECT_EQ(fromInt32Tokens({}, 1).shape(), (std::vector<int64_t>{0}));
    EXPECT_THROW(fromInt32Tokens({1}, 0), std::invalid_argument);
    EXPECT_THROW(fromInt32Tokens({int64_t{1} << 31}, 1), std::out_of_range);
}

TEST(MLMultiArrayLinearOffset, SumsOverTheShorterList) {
    const MLMultiArray array({4, 6, 8}, MLMultiArrayDataType::float32);
    EXPECT_EQ(linearOffset(array, {1, 2}, {10, 1, 7}), 12);
    EXPECT_EQ(linearOffset(array, {1, 2, 3}), 48 + 16 + 3);
    EXPECT_EQ(linearOffset(array, {1, 2, 3, 9}), 67);  // the extra index entry is ignored
    EXPECT_EQ(linearOffset(array, {}), 0);
    const MLMultiArray padded(*ioSurfaceBacked({3, 5}), {3, 5});
    EXPECT_EQ(linearOffset(padded, {2, 4}), 2 * 32 + 4);
}

TEST(MLMultiArrayFills, Float16RangeWritesOnlyThePositionsAsked) {
    const auto logits = initFilled({1, 1, 10}, MLMultiArrayDataType::float16, Float16::fromFloat(1.0f));
    fillFloat16Range(logits, 3, 3, minusInfinity);
    EXPECT_EQ(valuesOf(logits), std::vector<double>(10, 1.0));
    fillFloat16Range(logits, 3, 10, minusInfinity);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(valuesOf(logits), (std::vector<double>{1, 1, 1, -inf, -inf, -inf, -inf, -inf, -inf, -inf}));

    // A strided [1, 1, 4] view: every other half of an 8-half buffer.
    auto storage = std::make_shared<std::vector<Float16>>(8, Float16::fromFloat(2.0f));
    const MLMultiArray strided(storage->data(), {1, 1, 4}, MLMultiArrayDataType::float16, {8, 8, 2}, storage);
    fillFloat16Range(strided, 1, 3, minusInfinity);
    EXPECT_EQ(valuesOf(strided), (std::vector<double>{2, -inf, -inf, 2}));
    EXPECT_EQ((*storage)[3].toFloat(), 2.0f);  // between strided elements: untouched

    EXPECT_THROW(fillFloat16Range(logits, 4, 3, minusInfinity), std::out_of_range);
    EXPECT_THROW(fillFloat16Range(logits, 0, 11, minusInfinity), std::out_of_range);
    EXPECT_THROW(fillFloat16Range(logits, -1, 2, minusInfinity), std::out_of_range);
    EXPECT_THROW(fillFloat16Range(initFilled({1, 2, 10}, MLMultiArrayDataType::float16, Float16()), 0, 1, minusInfinity),
                 std::invalid_argument);
    EXPECT_THROW(fillFloat16Range(MLMultiArray({1, 1, 10}, MLMultiArrayDataType::float32), 0, 1, minusInfinity), std::invalid_argument);
}

TEST(MLMultiArrayFills, IndexesOutsideTheArrayAreSkipped) {
    const auto logits = initFilled({1, 1, 5}, MLMultiArrayDataType::float16, Float16());
    fillIndexes(logits, {{0, 0, 4}, {0, 0, 5}, {0, 4}, {0, 0, -1}, {1, 0, 0}}, minusInfinity);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(valuesOf(logits), (std::vector<double>{0, 0, 0, 0, -inf}));
    fillIndexes(logits, {}, Float16::fromFloat(1.0f));
    EXPECT_EQ(valuesOf(logits), (std::vector<double>{0, 0, 0, 0, -inf}));

    const MLMultiArray padded(*ioSurfaceBacked({2, 3}), {2, 3});
    fillIndexes(padded, {{1, 2}}, Float16::fromFloat(3.0f));
    EXPECT_EQ(padded.data<Float16>()[32 + 2].toFloat(), 3.0f);

    const MLMultiArray counts({2, 2}, MLMultiArrayDataType::int32);
    fillIndexes(counts, {{1, 1}, {0, 1}}, int32_t{9});
    EXPECT_EQ(valuesOf(counts), (std::vector<double>{0, 9, 0, 9}));
    EXPECT_THROW(fillIndexes(counts, {{0, 0}}, 1.0f), std::logic_error);
}

TEST(MLTensorScalars, ReadsAndConvertsByScalarType) {
    const auto halves = initFilled({2, 3}, MLMultiArrayDataType::float16, Float16::fromFloat(0.5f));
    halves.setValue(5, -2.0);
    EXPECT_EQ(floatScalars(MLTensor(halves)), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, -2.0f}));
    EXPECT_EQ(int32Scalars(MLTensor(fromInt32Tokens({50258, -3}, 2))), (std::vector<int64_t>{50258, -3}));
    EXPECT_EQ(floatScalars(MLTensor(fromInt32Tokens({7, 8}, 1))), (std::vector<float>{7, 8}));
    EXPECT_EQ(int32Scalars(MLTensor(initFilled({2}, MLMultiArrayDataType::float32, 2.75f))), (std::vector<int64_t>{2, 2}));
    EXPECT_TRUE(floatScalars(MLTensor(MLMultiArray({0}, MLMultiArrayDataType::float32))).empty());

    const auto back = toMLMultiArray(MLTensor(halves));
    EXPECT_EQ(back.dataType(), MLMultiArrayDataType::float16);
    EXPECT_EQ(back.shape(), (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(valuesOf(back), valuesOf(halves));

    try {
        floatScalars(MLTensor(MLMultiArray({2}, MLMultiArrayDataType::float64)));
        ADD_FAILURE() << "a double tensor was read";
    } catch (const std::invalid_argument &error) {
        EXPECT_STREQ(error.what(), "Unsupported scalar type: double");
    }
    EXPECT_THROW(toMLMultiArray(MLTensor(MLMultiArray({2}, MLMultiArrayDataType::int8))), std::invalid_argument);
}

TEST(MLModelPredictions, PassResultsAndErrorsThrough) {
    testsupport::TemporaryDirectory folder;
    const MLModel model(testsupport::ModelArchiveBuilder(R"(
        def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
            return {"logits": inputs["input_ids"].float() * 2.0}
    )")
                            .input("input_ids", "int32", {1})
                            .output("logits", "float16", {1})
                            .writeCompiledModel(folder.path(), "Doubler"));
    const auto result = asyncPrediction(model, MLDictionaryFeatureProvider({{"input_ids", fromInt32Tokens({21}, 1)}}));
    EXPECT_EQ(result.featureValue("logits")->value(0), 42.0);
    EXPECT_THROW(asyncPrediction(model, MLDictionaryFeatureProvider()), MLError);

    const MLModel counter(testsupport::ModelArchiveBuilder(R"(
        def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
            return {"count": inputs["count"] + inputs["step"]}
    )")
                              .input("step", "int32", {1})
                              .state("count", "int32", {1})
                              .writeCompiledModel(folder.path(), "Counter"));
    MLState state = counter.makeState();
    asyncStatefulPrediction(counter, MLDictionaryFeatureProvider({{"step", fromInt32Tokens({5}, 1)}}), state);
    asyncStatefulPrediction(counter, MLDictionaryFeatureProvider({{"step", fromInt32Tokens({5}, 1)}}), state);
    EXPECT_EQ(state.multiArray("count").value(0), 10.0);
}

} // namespace
