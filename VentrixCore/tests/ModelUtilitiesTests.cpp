#include "VentrixCore/Core/ModelUtilities.h"

#include "platform/ml/MLModelDescription.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
namespace ModelUtilities = ventrix::ModelUtilities;
using platform::ml::MLModelDescription;
using testsupport::TemporaryDirectory;

namespace {

const fs::path packageModel = fs::path("Data") / "com.apple.CoreML" / "model.mlmodel";

void makeCompiled(const fs::path &folder) { fs::create_directories(folder); }

void makePackage(const TemporaryDirectory &root, const fs::path &package) {
    root.write(package / packageModel, "archive");
}

} // namespace

TEST(ModelUtilitiesTest, DetectModelURLPrefersTheCompiledForm) {
    TemporaryDirectory both;
    makeCompiled(both / "AudioEncoder.mlmodelc");
    makePackage(both, "AudioEncoder.mlpackage");
    EXPECT_EQ(ModelUtilities::detectModelURL(both.path(), "AudioEncoder"), both / "AudioEncoder.mlmodelc");

    TemporaryDirectory packageOnly;
    makePackage(packageOnly, "AudioEncoder.mlpackage");
    EXPECT_EQ(ModelUtilities::detectModelURL(packageOnly.path(), "AudioEncoder"),
              packageOnly / "AudioEncoder.mlpackage" / packageModel);

    TemporaryDirectory neither;
    fs::path missing = ModelUtilities::detectModelURL(neither.path(), "AudioEncoder");
    EXPECT_EQ(missing, neither / "AudioEncoder.mlmodelc");
    EXPECT_FALSE(fs::exists(missing));
}

TEST(ModelUtilitiesTest, SubfolderSearchFindsCompiledModelsOnlyAtAnyDepth) {
    TemporaryDirectory root;
    makeCompiled(root / "openai_whisper-tiny" / "v1" / "TextDecoder.mlmodelc");
    makePackage(root, fs::path("other") / "MelSpectrogram.mlpackage");

    EXPECT_EQ(ModelUtilities::detectModelURL(root.path(), "TextDecoder", true),
              root / "openai_whisper-tiny" / "v1" / "TextDecoder.mlmodelc");
    EXPECT_EQ(ModelUtilities::detectModelURL(root.path(), "TextDecoder", false), root / "TextDecoder.mlmodelc");
    EXPECT_EQ(ModelUtilities::detectModelURL(root.path(), "MelSpectrogram", true), root / "MelSpectrogram.mlmodelc")
        << "packages are not considered when searching subfolders";

    makeCompiled(root / "TextDecoder.mlmodelc");
    EXPECT_EQ(ModelUtilities::detectModelURL(root.path(), "TextDecoder", true), root / "TextDecoder.mlmodelc");
    EXPECT_EQ(ModelUtilities::detectModelURL(root / "missing", "TextDecoder", true),
              root / "missing" / "TextDecoder.mlmodelc");
}

TEST(ModelUtilitiesTest, FindModelFile) {
    TemporaryDirectory both;
    makePackage(both, "A.mlpackage");
    makeCompiled(both / "Z.mlmodelc");
    both.write("notes.txt", "x");
    EXPECT_EQ(ModelUtilities::findModelFile(both.path()), both / "Z.mlmodelc");

    TemporaryDirectory packageOnly;
    makePackage(packageOnly, "Segmenter.mlpackage");
    EXPECT_EQ(ModelUtilities::findModelFile(packageOnly.path()), packageOnly / "Segmenter.mlpackage" / packageModel);

    TemporaryDirectory empty;
    EXPECT_EQ(ModelUtilities::findModelFile(empty.path()), std::nullopt);
    EXPECT_EQ(ModelUtilities::findModelFile(empty / "missing"), std::nullopt);
}

TEST(ModelUtilitiesTest, ShapesAndDimensionsByFeatureName) {
    MLModelDescription description = MLModelDescription::fromJson(R"({
        "inputs":  [{"name": "melspectrogram_features", "dataType": "float16", "shape": [1, 80, 3000]},
                    {"name": "scalar", "dataType": "int32", "shape": []}],
        "outputs": [{"name": "logits", "dataType": "float16", "shape": [1, 1, 51865]}]})");

    EXPECT_EQ(ModelUtilities::modelInputShape(description, "melspectrogram_features"),
              (std::vector<std::int64_t>{1, 80, 3000}));
    EXPECT_EQ(ModelUtilities::modelInputShape(description, "scalar"), std::vector<std::int64_t>{});
    EXPECT_EQ(ModelUtilities::modelInputShape(description, "logits"), std::nullopt) << "outputs are not inputs";
    EXPECT_EQ(ModelUtilities::modelOutputShape(description, "logits"), (std::vector<std::int64_t>{1, 1, 51865}));

    struct Case {
        std::int64_t position;
        std::optional<std::int64_t> expected;
    };
    for (const Case &c : {Case{0, 1}, Case{1, 80}, Case{2, 3000}, Case{3, std::nullopt}, Case{-1, std::nullopt}}) {
        EXPECT_EQ(ModelUtilities::modelInputDimension(description, "melspectrogram_features", c.position), c.expected)
            << c.position;
    }
    EXPECT_EQ(ModelUtilities::modelOutputDimension(description, "logits", 2), 51865);
    EXPECT_EQ(ModelUtilities::modelOutputDimension(description, "missing", 0), std::nullopt);
}

TEST(ModelUtilitiesTest, AbsentModelGivesAbsentEverywhere) {
    EXPECT_EQ(ModelUtilities::modelInputShape(nullptr, "x"), std::nullopt);
    EXPECT_EQ(ModelUtilities::modelOutputShape(nullptr, "x"), std::nullopt);
    EXPECT_EQ(ModelUtilities::modelInputDimension(nullptr, "x", 0), std::nullopt);
    EXPECT_EQ(ModelUtilities::modelOutputDimension(nullptr, "x", 0), std::nullopt);
}
