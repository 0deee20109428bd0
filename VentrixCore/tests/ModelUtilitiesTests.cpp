#include "VentrixCore/Core/ModelUtilities.h"

#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
namespace ModelUtilities = ventrix::ModelUtilities;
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
