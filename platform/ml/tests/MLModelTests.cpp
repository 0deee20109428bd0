/*
 * Exercises MLModel end to end: each test builds a scripted model archive with ModelArchiveBuilder
 * inside a TemporaryDirectory, loads it, and runs predictions through MLDictionaryFeatureProvider
 * with MLMultiArray inputs. It checks values, data types, shapes and MLError codes. Small helpers
 * fill arrays from flat value lists, read them back in element order, and turn a thrown MLError
 * into its code. The tests cover loading the compiled and package forms, type conversion of inputs
 * and outputs, copying of outputs, state carried between calls in an MLState, load and prediction
 * failures, unloading, and concurrent use of one model.
 */
#include "platform/ml/MLError.h"
#include "platform/ml/MLModel.h"
#include "platform/ml/PixelBuffer.h"
#include "testing/TemporaryDirectory.h"
#include "testing/models/ModelArchiveBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using namespace platform::ml;
using testsupport::ModelArchiveBuilder;

/// y = x * weight + bias over a [1, 2, 3] input, with the weight and bias as buffers.
ModelArchiveBuilder affineModel(const std::string &inputType = "float16", const std::string &outputType = "float16") {
    // The {3} weight and bias broadcast over the last axis of x, so each row of three becomes
    // (x0*1+0.5, x1*2, x2*3-0.5). The total output is the sum of x reshaped to one element, and it
    // stays float32 whatever types the caller picks for x and y.
    return ModelArchiveBuilder(R"(
        def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
            x = inputs["x"]
            return {"y": x * self.weight + self.bias, "total": x.sum().reshape([1])}
    )")
        .buffer("weight", {3}, {1.0f, 2.0f, 3.0f})
        .buffer("bias", {3}, {0.5f, 0.0f, -0.5f})
        .input("x", inputType, {1, 2, 3})
        .output("y", outputType, {1, 2, 3})
        .output("total", "float32", {1})
        .metadata("author", "tests");
}

// Writes values by flat element index starting at 0. With fewer values than elements, the
// remaining elements keep the fresh array's zeros; the failure cases rely on this by passing an
// empty list to get an all-zero array of the wanted shape and type.
MLMultiArray filled(std::vector<int64_t> shape, MLMultiArrayDataType type, const std::vector<double> &values) {
    MLMultiArray array(std::move(shape), type);
    for (std::size_t i = 0; i < values.size(); ++i) array.setValue(static_cast<int64_t>(i), values[i]);
    return array;
}

// value(i) maps a flat index through the strides, so padded arrays come back in logical element
// order and without their padding, always as doubles.
std::vector<double> valuesOf(const MLMultiArray &array) {
    std::vector<double> values;
    for (int64_t i = 0; i < array.count(); ++i) values.push_back(array.value(i));
    return values;
}

// Returns the code of the MLError that action throws; any other exception type propagates to the
// test. If action returns normally, the test is marked failed.
MLError::Code errorCode(const std::function<void()> &action) {
    try {
        action();
    } catch (const MLError &error) {
        return error.code();
    }
    ADD_FAILURE() << "no MLError was thrown";
    return MLError::Code::predictionFailed;
}

// The same archive is written both as a compiled folder and as a package. All three paths (the
// folder, the package, and the model file inside the package) must load with the same
// configuration and description.
TEST(MLModel, LoadsBothFormsAndReadsTheDescription) {
    testsupport::TemporaryDirectory folder;
    const auto builder = affineModel();
    const auto compiled = builder.writeCompiledModel(folder.path(), "Affine");
    const auto package = builder.writePackage(folder.path(), "AffinePackage");

    // The third path opens the package through its inner model file rather than through the
    // package folder.
    for (const auto &path : {compiled, package, package / "Data/com.apple.CoreML/model.mlmodel"}) {
        // The configuration passed here must be readable unchanged through configuration().
        MLModel model(path, {MLComputeUnits::cpuAndNeuralEngine});
        EXPECT_EQ(model.configuration().computeUnits, MLComputeUnits::cpuAndNeuralEngine);
        const auto &description = model.modelDescription();
        ASSERT_EQ(description.inputs.size(), 1u);
        EXPECT_EQ(description.inputs[0], (MLFeatureDescription{"x", MLMultiArrayDataType::float16, {1, 2, 3}}));
        // output() returns a pointer that is null for an unknown name, so the test asserts before
        // dereferencing it.
        ASSERT_NE(description.output("total"), nullptr);
        EXPECT_EQ(description.output("total")->dataType, MLMultiArrayDataType::float32);
        EXPECT_EQ(description.metadata.at("author"), "tests");
        EXPECT_TRUE(description.states.empty());
        EXPECT_TRUE(model.isLoaded());
    }
    // name() comes from the folder name for a compiled model. When the inner model file of a
    // package is opened, name() is the package's name, not the file's.
    EXPECT_EQ(MLModel(compiled).name(), "Affine");
    EXPECT_EQ(MLModel(package / "Data/com.apple.CoreML/model.mlmodel").name(), "AffinePackage");
}

TEST(MLModel, PredictsFromPaddedFloat16RowsAndCastsOutputs) {
    testsupport::TemporaryDirectory folder;
    MLModel model(affineModel().writeCompiledModel(folder.path(), "Affine"));

    // A float16 input on a pixel buffer: rows of 3 values padded to 32, read through strides.
    auto buffer = PixelBuffer::createFloat16(3, 2);
    ASSERT_TRUE(buffer);
    // createFloat16(3, 2) gives rows of 3 halves (6 bytes) rounded up to 64 bytes. That is 32
    // halves per row, so the row stride is 32 rather than 3.
    MLMultiArray x(*buffer, {1, 2, 3});
    ASSERT_EQ(x.strides()[1], 32);
    const std::vector<double> input = {1, 2, 3, -1, 0.5, 4};
    // setValue maps flat indexes 3..5 through the stride to storage slots 32..34, leaving slots
    // 3..31 as padding.
    for (int64_t i = 0; i < 6; ++i) x.setValue(i, input[i]);
    // data<Float16>() indexes raw storage, so this fills the padding itself. A prediction that
    // read the buffer as packed memory would pick up these 1000s in the second row.
    for (int64_t pad = 3; pad < 32; ++pad) x.data<Float16>()[pad] = Float16::fromFloat(1000.0f);  // must not be read

    const auto result = model.prediction(MLDictionaryFeatureProvider({{"x", x}}));
    // featureNames() is a set, so the order of the names does not matter.
    EXPECT_EQ(result.featureNames(), (std::set<std::string>{"total", "y"}));
    const auto y = result.featureValue("y");
    ASSERT_TRUE(y);
    EXPECT_EQ(y->dataType(), MLMultiArrayDataType::float16);
    EXPECT_EQ(y->shape(), (std::vector<int64_t>{1, 2, 3}));
    // Traced through affineModel: row one is 1*1+0.5, 2*2+0, 3*3-0.5 = 1.5, 4, 8.5; row two is
    // -1*1+0.5, 0.5*2, 4*3-0.5 = -0.5, 1, 11.5.
    EXPECT_EQ(valuesOf(*y), (std::vector<double>{1.5, 4, 8.5, -0.5, 1, 11.5}));
    const auto total = result.featureValue("total");
    ASSERT_TRUE(total);
    EXPECT_EQ(total->dataType(), MLMultiArrayDataType::float32);
    // 1+2+3-1+0.5+4 = 9.5, delivered as float32 as the description declares, although the input
    // was float16.
    EXPECT_EQ(total->value(0), 9.5);
    // An unknown name yields an empty result rather than an error.
    EXPECT_FALSE(result.featureValue("absent"));
}

TEST(MLModel, FloatingInputsOfAnyWidthReachTheModelAsFloat32) {
    testsupport::TemporaryDirectory folder;
    // The asserts inside the script fail the prediction unless x arrives as float32 and ids as
    // int32, whatever types the caller's arrays had.
    MLModel model(ModelArchiveBuilder(R"(
        def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
            x = inputs["x"]
            ids = inputs["ids"]
            assert x.dtype == 6, "floating inputs must arrive as float32"
            assert ids.dtype == 3, "int32 inputs must arrive as int32"
            return {"y": x * 2.0, "next": ids + 1}
    )")
                      .input("x", "float16", {2})
                      .input("ids", "int32", {2})
                      .output("y", "double", {2})
                      .output("next", "int32", {2})
                      .writeCompiledModel(folder.path(), "Kinds"));
    // Every float width is paired with every id width, six predictions in all, against the same
    // loaded model.
    for (auto type : {MLMultiArrayDataType::float16, MLMultiArrayDataType::float32, MLMultiArrayDataType::float64}) {
        for (auto idType : {MLMultiArrayDataType::int32, MLMultiArrayDataType::int8}) {
            const auto result = model.prediction(MLDictionaryFeatureProvider(
                {{"x", filled({2}, type, {0.25, -3})}, {"ids", filled({2}, idType, {7, 50257})}}));
            // 0.25*2 and -3*2 are exact in all three float widths, so exact comparison holds for
            // each input type.
            EXPECT_EQ(valuesOf(*result.featureValue("y")), (std::vector<double>{0.5, -6})) << dataTypeName(type);
            // The output declared as "double" comes back as float64 even though the model computes
            // in float32.
            EXPECT_EQ(result.featureValue("y")->dataType(), MLMultiArrayDataType::float64);
            // An int8 array saturates 50257 to 127 when filled, so next is checked only for int32
            // ids. The int8 run still shows that a narrower integer input reaches the model as
            // int32, because otherwise the script's assert would fail the prediction.
            if (idType == MLMultiArrayDataType::int32) {
                EXPECT_EQ(valuesOf(*result.featureValue("next")), (std::vector<double>{8, 50258}));
            }
        }
    }
}

TEST(MLModel, OutputsNeverAliasInputsOrModelBuffers) {
    testsupport::TemporaryDirectory folder;
    // The outputs are the input unchanged, a model buffer, a row slice of that buffer, and a
    // freshly computed tensor. These are the cases where an output could share memory with
    // something else.
    MLModel model(ModelArchiveBuilder(R"(
        def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
            return {"same": inputs["x"], "weights": self.weight, "row": self.weight[0], "fresh": inputs["x"] + 1.0}
    )")
                      .buffer("weight", {2, 2}, {1, 2, 3, 4})
                      .input("x", "float32", {2, 2})
                      .output("same", "float32", {2, 2})
                      .output("weights", "float32", {2, 2})
                      .output("row", "float32", {2})
                      .output("fresh", "float32", {2, 2})
                      .writeCompiledModel(folder.path(), "Aliases"));
    const auto x = filled({2, 2}, MLMultiArrayDataType::float32, {5, 6, 7, 8});
    // Each run writes -1 into every output; the next run's checks show that those writes reached
    // neither the model's weight buffer nor the input.
    for (int run = 0; run < 3; ++run) {
        const auto result = model.prediction(MLDictionaryFeatureProvider({{"x", x}}));
        EXPECT_EQ(valuesOf(*result.featureValue("weights")), (std::vector<double>{1, 2, 3, 4})) << "run " << run;
        EXPECT_EQ(valuesOf(*result.featureValue("row")), (std::vector<double>{1, 2}));
        EXPECT_EQ(valuesOf(*result.featureValue("fresh")), (std::vector<double>{6, 7, 8, 9}));
        // The identity output must be a distinct array even though the script returns its input as
        // is.
        EXPECT_FALSE(result.featureValue("same")->sharesStorageWith(x));
        // Callers write into outputs (the logits filters do); that must not reach the model or the input.
        for (const char *name : {"same", "weights", "row", "fresh"}) result.featureValue(name)->setValue(0, -1.0);
    }
    // After three runs of writing into outputs, the caller's input still holds its original
    // values.
    EXPECT_EQ(valuesOf(x), (std::vector<double>{5, 6, 7, 8}));
}

TEST(MLModel, StatefulPredictionCarriesStateBetweenCalls) {
    testsupport::TemporaryDirectory folder;
    MLModel model(ModelArchiveBuilder(R"(
        def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
            cache = inputs["cache"]
            updated = cache + inputs["step"]
            return {"sum": updated.sum().reshape([1]), "cache": updated, "calls": inputs["calls"] + 1}
    )")
                      .input("step", "float32", {1, 3})
                      .output("sum", "float32", {1})
                      .state("cache", "float16", {1, 3})
                      .state("calls", "int32", {1})
                      .writeCompiledModel(folder.path(), "Counter"));
    EXPECT_EQ(model.modelDescription().states.size(), 2u);
    // makeState creates one zero-filled array per declared state.
    MLState state = model.makeState();
    EXPECT_EQ(state.names(), (std::set<std::string>{"cache", "calls"}));
    // Copying an MLMultiArray shares its storage, so cache keeps seeing the state's buffer as
    // predictions update it.
    const MLMultiArray cache = state.multiArray("cache");
    EXPECT_EQ(valuesOf(cache), (std::vector<double>{0, 0, 0}));

    const auto step = filled({1, 3}, MLMultiArrayDataType::float32, {1, 2, 3});
    // With step = [1, 2, 3], the cache goes from 0 to [1, 2, 3] after this call and to [2, 4, 6]
    // after the next, so the second sum is 12. Meanwhile calls counts 1, then 2.
    model.prediction(MLDictionaryFeatureProvider({{"step", step}}), state);
    const auto second = model.prediction(MLDictionaryFeatureProvider({{"step", step}}), state);
    EXPECT_EQ(second.featureValue("sum")->value(0), 12.0);
    EXPECT_EQ(valuesOf(cache), (std::vector<double>{2, 4, 6}));  // the same buffer was updated in place
    EXPECT_EQ(state.multiArray("calls").value(0), 2.0);

    // A second state from the same model starts from zeros and is updated independently of the
    // first.
    MLState fresh = model.makeState();
    model.prediction(MLDictionaryFeatureProvider({{"step", step}}), fresh);
    EXPECT_EQ(valuesOf(fresh.multiArray("cache")), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(valuesOf(cache), (std::vector<double>{2, 4, 6}));

    // A model that declares state refuses a prediction made without an MLState.
    EXPECT_EQ(errorCode([&] { model.prediction(MLDictionaryFeatureProvider({{"step", step}})); }), MLError::Code::stateMismatch);
    EXPECT_THROW(state.multiArray("absent"), MLError);
}

TEST(MLModel, StateOfAnotherModelIsRefused) {
    testsupport::TemporaryDirectory folder;
    auto statefulSource = R"(
        def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
            return {"s": inputs["s"]}
    )";
    // Both models run the same script and name their state "s", but with shapes {2} and {3}. A
    // name match alone is therefore not enough for a state to be accepted.
    MLModel first(ModelArchiveBuilder(statefulSource).state("s", "float32", {2}).writeCompiledModel(folder.path(), "A"));
    MLModel second(ModelArchiveBuilder(statefulSource).state("s", "float32", {3}).writeCompiledModel(folder.path(), "B"));
    MLModel stateless(affineModel().writeCompiledModel(folder.path(), "C"));
    MLState state = first.makeState();
    // The models take no inputs, so an empty provider is enough, and the only failing check is the
    // state's origin.
    EXPECT_EQ(errorCode([&] { second.prediction(MLDictionaryFeatureProvider(), state); }), MLError::Code::stateMismatch);
    EXPECT_EQ(errorCode([&] { stateless.prediction(MLDictionaryFeatureProvider(), state); }), MLError::Code::stateMismatch);
    // The state is accepted by the model that made it.
    EXPECT_NO_THROW(first.prediction(MLDictionaryFeatureProvider(), state));
}

TEST(MLModel, LoadFailuresAreClearErrors) {
    testsupport::TemporaryDirectory folder;
    // Writes plain text where the archive is expected inside a compiled folder.
    const auto notAnArchive = ModelArchiveBuilder::writeBytes(folder / "Broken.mlmodelc/model.pt", "this is not a zip archive");
    const auto truncated = folder / "Truncated.mlmodelc/model.pt";
    affineModel().writeArchive(truncated);
    // Cutting a valid archive to half its size must fail as invalidArchive, like the non-archive,
    // and not as a crash.
    std::filesystem::resize_file(truncated, std::filesystem::file_size(truncated) / 2);
    std::filesystem::create_directories(folder / "Empty.mlmodelc");

    struct Case {
        const char *what;
        std::filesystem::path path;
        MLError::Code code;
        const char *mentions;
    };
    // Each case pairs a path with the expected error code and a substring the message must
    // contain.
    const Case cases[] = {
        {"missing path", folder / "Absent.mlmodelc", MLError::Code::fileMissing, "does not exist"},
        {"folder without archive", folder / "Empty.mlmodelc", MLError::Code::fileMissing, "model.pt"},
        {"not an archive", folder / "Broken.mlmodelc", MLError::Code::invalidArchive, "could not be read"},
        {"truncated archive", folder / "Truncated.mlmodelc", MLError::Code::invalidArchive, "could not be read"},
        {"no description", affineModel().withoutDescription().writeCompiledModel(folder.path(), "Bare"),
         MLError::Code::invalidArchive, "description.json"},
        {"description not JSON", affineModel().descriptionJson("{inputs").writeCompiledModel(folder.path(), "NotJson"),
         MLError::Code::invalidDescription, "not JSON"},
        {"unknown data type",
         affineModel().descriptionJson(R"({"inputs":[{"name":"x","dataType":"bfloat16","shape":[1]}],"outputs":[]})")
             .writeCompiledModel(folder.path(), "BadType"),
         MLError::Code::invalidDescription, "bfloat16"},
        {"negative dimension",
         affineModel().descriptionJson(R"({"inputs":[{"name":"x","dataType":"float16","shape":[-1]}],"outputs":[]})")
             .writeCompiledModel(folder.path(), "BadShape"),
         MLError::Code::invalidDescription, "shape"},
        {"no outputs list", affineModel().descriptionJson(R"({"inputs":[]})").writeCompiledModel(folder.path(), "NoOutputs"),
         MLError::Code::invalidDescription, "outputs"},
        {"state named like an input",
         affineModel().descriptionJson(R"({"inputs":[{"name":"x","dataType":"float16","shape":[1]}],"outputs":[],
                                           "states":[{"name":"x","dataType":"float16","shape":[1]}]})")
             .writeCompiledModel(folder.path(), "Twice"),
         MLError::Code::invalidDescription, "twice"},
    };
    // Every case must throw MLError with its code, a message containing the substring, and a
    // single-line message.
    for (const auto &c : cases) {
        try {
            MLModel model(c.path);
            // Reaching this line means the broken model loaded.
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const MLError &error) {
            EXPECT_EQ(error.code(), c.code) << c.what << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.mentions), std::string::npos) << c.what << ": " << error.what();
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << c.what << ": " << error.what();
        }
    }
}

TEST(MLModel, PredictionFailuresAreClearErrors) {
    testsupport::TemporaryDirectory folder;
    MLModel model(affineModel().writeCompiledModel(folder.path(), "Affine"));
    // Returns a feature named other instead of the declared y.
    MLModel forgetful(ModelArchiveBuilder(R"(
        def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
            return {"other": inputs["x"]}
    )").input("x", "float32", {2}).output("y", "float32", {2}).writeCompiledModel(folder.path(), "Forgetful"));
    // Returns y as [1, 2] although the description declares [2].
    MLModel misshapen(ModelArchiveBuilder(R"(
        def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
            return {"y": inputs["x"].reshape([1, 2])}
    )").input("x", "float32", {2}).output("y", "float32", {2}).writeCompiledModel(folder.path(), "Misshapen"));
    // Multiplying a 2-element x by a 5x5 matrix fails inside the model, so the failure comes from
    // running the script, not from checking the description.
    MLModel failing(ModelArchiveBuilder(R"(
        def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
            return {"y": inputs["x"].matmul(torch.ones([5, 5]))}
    )").input("x", "float32", {2}).output("y", "float32", {2}).writeCompiledModel(folder.path(), "Failing"));

    const auto good = filled({1, 2, 3}, MLMultiArrayDataType::float16, {1, 2, 3, 4, 5, 6});
    const auto pair = filled({2}, MLMultiArrayDataType::float32, {1, 2});
    struct Case {
        const char *what;
        std::function<void()> action;
        MLError::Code code;
        const char *mentions;
    };
    // Messages quote the missing feature name, name the declared type or the shape, and for a
    // failing script name the model. For a misshapen output the message gives the shape that was
    // produced.
    const Case cases[] = {
        {"missing input", [&] { model.prediction(MLDictionaryFeatureProvider({{"z", good}})); }, MLError::Code::featureMissing, "\"x\""},
        {"integer for float", [&] { model.prediction(MLDictionaryFeatureProvider({{"x", filled({1, 2, 3}, MLMultiArrayDataType::int32, {})}})); },
         MLError::Code::featureType, "float16"},
        {"wrong shape", [&] { model.prediction(MLDictionaryFeatureProvider({{"x", filled({1, 3, 2}, MLMultiArrayDataType::float16, {})}})); },
         MLError::Code::featureShape, "[1, 2, 3]"},
        {"output not produced", [&] { forgetful.prediction(MLDictionaryFeatureProvider({{"x", pair}})); }, MLError::Code::featureMissing, "\"y\""},
        {"output of wrong shape", [&] { misshapen.prediction(MLDictionaryFeatureProvider({{"x", pair}})); }, MLError::Code::featureShape, "[1, 2]"},
        {"model fails", [&] { failing.prediction(MLDictionaryFeatureProvider({{"x", pair}})); }, MLError::Code::predictionFailed, "Failing"},
    };
    for (const auto &c : cases) {
        try {
            c.action();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const MLError &error) {
            EXPECT_EQ(error.code(), c.code) << c.what << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.mentions), std::string::npos) << c.what << ": " << error.what();
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << c.what << ": " << error.what();
        }
    }
    // A failed prediction leaves the model usable.
    EXPECT_NO_THROW(model.prediction(MLDictionaryFeatureProvider({{"x", good}})));
}

TEST(MLModel, UnloadKeepsTheDescriptionAndStopsPredictions) {
    testsupport::TemporaryDirectory folder;
    MLModel model(affineModel().writeCompiledModel(folder.path(), "Affine"));
    const auto x = filled({1, 2, 3}, MLMultiArrayDataType::float16, {1, 1, 1, 1, 1, 1});
    // Unloading keeps the description readable, so only predictions are refused afterwards.
    model.unload();
    EXPECT_FALSE(model.isLoaded());
    EXPECT_EQ(model.modelDescription().inputs.size(), 1u);
    EXPECT_EQ(errorCode([&] { model.prediction(MLDictionaryFeatureProvider({{"x", x}})); }), MLError::Code::modelUnloaded);
    model.unload();  // twice is harmless
}

// Four threads share one model, each with its own input of constant value t.
TEST(MLModel, ConcurrentPredictionsOnOneModel) {
    testsupport::TemporaryDirectory folder;
    MLModel model(affineModel().writeCompiledModel(folder.path(), "Affine"));
    std::vector<std::thread> threads;
    // Atomic because all four threads may increment it at once.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const double v = t;
            const auto x = filled({1, 2, 3}, MLMultiArrayDataType::float16, {v, v, v, v, v, v});
            for (int i = 0; i < 20; ++i) {
                const auto y = model.prediction(MLDictionaryFeatureProvider({{"x", x}})).featureValue("y");
                // Element 1 has weight 2 and bias 0, so y[1] is exactly 2t. A result carrying
                // another thread's input shows up as a wrong value here.
                if (y->value(1) != 2 * v) ++wrong;
            }
        });
    }
    // Threads are joined before wrong is read, so all 80 predictions are counted.
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace

namespace {

// The example in testing/models/ModelArchiveBuilder.h, kept working.
TEST(ModelArchiveBuilder, HeaderExampleRuns) {
    testsupport::TemporaryDirectory folder;
    auto path = testsupport::ModelArchiveBuilder(R"(
    def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        return {"y": inputs["x"] * self.weight, "calls": inputs["calls"] + 1}
    )")
                    .buffer("weight", {1, 3}, {1.0f, 2.0f, 3.0f})
                    .input("x", "float16", {1, 3})
                    .output("y", "float16", {1, 3})
                    .state("calls", "float32", {1})
                    .metadata("author", "tests")
                    .writeCompiledModel(folder.path(), "Scaler");
    // writeCompiledModel returns the name with .mlmodelc under the given folder, and the archive
    // is written inside as model.pt.
    EXPECT_EQ(path, folder / "Scaler.mlmodelc");
    EXPECT_TRUE(std::filesystem::is_regular_file(path / "model.pt"));

    platform::ml::MLModel model(path);
    auto state = model.makeState();
    platform::ml::MLMultiArray x({1, 3}, platform::ml::MLMultiArrayDataType::float16);
    x.setValue(0, 1.0);
    x.setValue(1, 1.0);
    x.setValue(2, 1.0);
    // x is [1, 1, 1] and the weight is [1, 2, 3], so y[2] is 3. The calls state goes from 0 to 1
    // in this single call.
    auto out = model.prediction(platform::ml::MLDictionaryFeatureProvider({{"x", x}}), state);
    EXPECT_EQ(out.featureValue("y")->value(2), 3.0);
    EXPECT_EQ(state.multiArray("calls").value(0), 1.0);
    EXPECT_EQ(model.modelDescription().metadata.at("author"), "tests");
}

} // namespace
