/*
 * Tests model variant names and languages, the defaults of the compute options, and the device
 * support table. It looks up the built-in fallback table by device identifier and checks the log
 * lines of each lookup with LogCapture. It also parses JSON tables: one is merged into the
 * built-in table because it carries the same name, another is kept on its own and written back
 * out.
 */
#include "Murmelo/Models/ModelComputeOptions.h"
#include "Murmelo/Models/ModelSupportConfig.h"
#include "Murmelo/Models/ModelVariant.h"

#include "LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

using namespace murmelo;

TEST(ModelVariant, TextsAndLanguages) {
    EXPECT_EQ(description(ModelVariant::largev2), "large-v2");
    EXPECT_TRUE(isMultilingual(ModelVariant::largev2));
    EXPECT_EQ(description(ModelVariant::mediumEn), "medium.en");
    EXPECT_FALSE(isMultilingual(ModelVariant::mediumEn));
    EXPECT_EQ(allModelVariants.front(), ModelVariant::tiny);
    EXPECT_EQ(allModelVariants.back(), ModelVariant::largev3);
    const ModelComputeOptions defaults;
    EXPECT_EQ(defaults.melCompute, platform::ml::MLComputeUnits::cpuAndGPU);
    // All three units are given, yet the audio encoder ends up with cpuAndNeuralEngine, so the
    // options do not simply keep what is passed.
    EXPECT_EQ(ModelComputeOptions(platform::ml::MLComputeUnits::cpuOnly, std::nullopt, platform::ml::MLComputeUnits::all).audioEncoderCompute,
              platform::ml::MLComputeUnits::cpuAndNeuralEngine);
}

TEST(ModelSupportConfig, DeviceLookupPrefersTheLongestIdentifier) {
    const auto &table = ModelSupportConfig::fallback();
    // The built-in table has 6 device rows.
    EXPECT_EQ(table.deviceSupports.size(), 6u);
    murmelo::testing::LogCapture log;
    EXPECT_EQ(table.modelSupport("Mac16,1").defaultModel, "openai_whisper-large-v3-v20240930");
    // This identifier matches a row through one of its listed identifiers, and the log names that
    // row's identifiers.
    EXPECT_EQ(table.modelSupport("iPad13,16").defaultModel, "openai_whisper-large-v3-v20240930_626MB");
    EXPECT_TRUE(log.contains("Matched iPad13,16 to devices: [\"MacBookPro17,1\""));
    // An identifier that matches no row gets the default model, with every known model supported
    // and a log line.
    const auto unknown = table.modelSupport("x86_64");
    EXPECT_EQ(unknown.defaultModel, "openai_whisper-base");
    EXPECT_EQ(unknown.supported, table.knownModels);
    EXPECT_TRUE(log.contains("No device support found for x86_64, using default"));
    // In each row, supported and disabled together cover exactly the known models.
    for (const auto &row : table.deviceSupports) {
        std::set<std::string> covered(row.models.supported.begin(), row.models.supported.end());
        covered.insert(row.models.disabled.begin(), row.models.disabled.end());
        EXPECT_EQ(covered, std::set<std::string>(table.knownModels.begin(), table.knownModels.end()));
    }
    EXPECT_EQ(ModelSupportConfig::fallbackKnownModels(), table.knownModels);
}

TEST(ModelSupportConfig, DownloadedTablesMergeWithTheBuiltInOneOnlyWhenTheyBelongToIt) {
    // This table carries the same name as the built-in one, so its single row is merged in and the
    // other five rows are kept.
    const auto merged = nlohmann::json::parse(R"({"name":"murmelo-coreml","version":"1",
        "device_support":[{"identifiers":["Mac14"],"models":{"default":"x","supported":["x"]}}]})").get<ModelSupportConfig>();
    ASSERT_EQ(merged.deviceSupports.size(), 6u);
    // The merged row takes its missing chips from the downloaded row, not from the built-in one.
    EXPECT_EQ(merged.deviceSupports[0].chips, std::nullopt);
    EXPECT_EQ(merged.deviceSupports[0].models.supported.front(), "x");
    EXPECT_EQ(merged.deviceSupports[0].models.supported.size(), 23u); // x then row 4's 22 models
    // Rows not named in the download keep their built-in chips.
    EXPECT_EQ(merged.deviceSupports[1].chips, "A12, A13, S9, S10");
    EXPECT_EQ(merged.deviceSupports[3].chips, "M1");
    EXPECT_EQ(merged.deviceSupports[5].chips, "A15");

    // A table with another name replaces the built-in one, and its known models come from its own
    // supported lists.
    const auto own = nlohmann::json::parse(R"({"name":"other-table","version":"1",
        "device_support":[{"chips":"Z","identifiers":["Z1"],"models":{"default":"y","supported":["y","z"]}}]})").get<ModelSupportConfig>();
    ASSERT_EQ(own.deviceSupports.size(), 1u);
    EXPECT_EQ(own.knownModels, (std::vector<std::string>{"y", "z"}));
    const auto written = nlohmann::json(own);
    // nlohmann::json stores objects in sorted key order, so the keys come out alphabetically.
    EXPECT_EQ(written.dump(), R"({"device_support":[{"chips":"Z","identifiers":["Z1"],"models":{"default":"y","supported":["y","z"]}}],"name":"other-table","version":"1"})");

    // A row without models cannot be read and throws a json exception.
    EXPECT_THROW(nlohmann::json::parse(R"({"name":"a","version":"1","device_support":[{"identifiers":["Q"]}]})").get<ModelSupportConfig>(),
                 nlohmann::json::exception);
}
