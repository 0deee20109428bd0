#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

/// Builds small compiled models for tests and benchmarks: a TorchScript module written from source
/// text, with named float32 tensors as buffers or parameters and the model description stored in the
/// archive as the extra file "description.json" — exactly what platform::ml::MLModel loads. Pick the
/// weights so that the expected outputs are known.
///
/// The source defines the module's methods. `forward` takes every input (and, for a stateful model,
/// every state) by feature name and returns every output (and each state's new value under the
/// state's name). Inputs arrive as float32 tensors for floating types and as their declared type for
/// integer types; outputs are cast to their declared types by the loader. `Dict`, `List`, `Tensor` and
/// `torch.<op>` functions need no import; dtype names such as `torch.float32` do not resolve here, so
/// convert with `.float()`, `.long()`, `.half()` and compare `x.dtype` with its code (float32 is 6, int32 3).
///
/// Example — a model that scales its input by a known weight and also counts its calls in a state:
///
///     #include "testing/models/ModelArchiveBuilder.h"
///     #include "testing/TemporaryDirectory.h"
///     #include "platform/ml/MLModel.h"
///
///     testsupport::TemporaryDirectory folder;
///     auto path = testsupport::ModelArchiveBuilder(R"(
///     def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
///         return {"y": inputs["x"] * self.weight, "calls": inputs["calls"] + 1}
///     )")
///         .buffer("weight", {1, 3}, {1.0f, 2.0f, 3.0f})
///         .input("x", "float16", {1, 3})
///         .output("y", "float16", {1, 3})
///         .state("calls", "float32", {1})
///         .metadata("author", "tests")
///         .writeCompiledModel(folder.path(), "Scaler");   // folder/Scaler.mlmodelc/model.pt
///
///     platform::ml::MLModel model(path);
///     auto state = model.makeState();
///     platform::ml::MLMultiArray x({1, 3}, platform::ml::MLMultiArrayDataType::float16);
///     x.setValue(0, 1.0); x.setValue(1, 1.0); x.setValue(2, 1.0);
///     auto out = model.prediction(platform::ml::MLDictionaryFeatureProvider({{"x", x}}), state);
///     // out.featureValue("y")->value(2) == 3.0; state.multiArray("calls").value(0) == 1.0
///
/// Tests of malformed models can replace the description text (descriptionJson), leave it out
/// (withoutDescription) or write any bytes where an archive is expected (writeBytes).
class ModelArchiveBuilder {
public:
    /// `torchScriptSource`: one or more `def` blocks at column 0 (indentation is kept as written;
    /// a common leading indentation of every line is removed, so raw strings may be indented).
    explicit ModelArchiveBuilder(std::string torchScriptSource);

    ModelArchiveBuilder &input(const std::string &name, const std::string &dataType, std::vector<int64_t> shape);
    ModelArchiveBuilder &output(const std::string &name, const std::string &dataType, std::vector<int64_t> shape);
    ModelArchiveBuilder &state(const std::string &name, const std::string &dataType, std::vector<int64_t> shape);
    ModelArchiveBuilder &metadata(const std::string &key, const std::string &value);

    /// A float32 tensor attribute `self.<name>` of that shape; `values` holds the elements in row-major
    /// order (its size must be the product of the shape). Buffers are constants of the model,
    /// parameters are its weights; both are saved in the archive.
    ModelArchiveBuilder &buffer(const std::string &name, std::vector<int64_t> shape, std::vector<float> values);
    ModelArchiveBuilder &parameter(const std::string &name, std::vector<int64_t> shape, std::vector<float> values);

    /// Stores this text as description.json instead of the one built from input()/output()/state().
    ModelArchiveBuilder &descriptionJson(std::string text);
    /// Saves the archive without description.json.
    ModelArchiveBuilder &withoutDescription();

    /// The description.json text that will be stored (absent after withoutDescription()).
    std::optional<std::string> description() const;

    /// Writes the TorchScript archive to `file` (parent folders are created); returns `file`.
    std::filesystem::path writeArchive(const std::filesystem::path &file) const;
    /// Writes `<folder>/<name>.mlmodelc/model.pt`; returns the .mlmodelc folder.
    std::filesystem::path writeCompiledModel(const std::filesystem::path &folder, const std::string &name) const;
    /// Writes `<folder>/<name>.mlpackage/Data/com.apple.CoreML/model.mlmodel`; returns the .mlpackage folder.
    std::filesystem::path writePackage(const std::filesystem::path &folder, const std::string &name) const;

    /// Writes arbitrary bytes to `file` (parent folders are created), for tests of unreadable archives.
    static std::filesystem::path writeBytes(const std::filesystem::path &file, const std::string &bytes);

private:
    struct Feature {
        std::string name;
        std::string dataType;
        std::vector<int64_t> shape;
    };
    struct Tensor {
        std::string name;
        std::vector<int64_t> shape;
        std::vector<float> values;
        bool isParameter;
    };

    std::string source_;
    std::vector<Feature> inputs_;
    std::vector<Feature> outputs_;
    std::vector<Feature> states_;
    std::map<std::string, std::string> metadata_;
    std::vector<Tensor> tensors_;
    std::optional<std::string> descriptionOverride_;
    bool withoutDescription_ = false;
};

} // namespace testsupport
