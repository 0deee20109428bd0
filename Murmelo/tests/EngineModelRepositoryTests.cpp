/*
 * Checks two ModelUtilities helpers. formatModelFiles turns repository file names into an ordered
 * list of distinct model folders. modelSupport looks up a device's default and supported models,
 * either in the built-in ModelSupportConfig fallback table or in a table the caller gives.
 */
#include "Murmelo/Engine/ModelUtilities.h"
#include "Murmelo/Models/ModelSupportConfig.h"

#include <gtest/gtest.h>

namespace {

using murmelo::ModelUtilities;
using Names = std::vector<std::string>;

TEST(ModelFolderNames, KeepModelFoldersOnceInSizeThenNameOrder) {
    struct Case {
        const char *what;
        Names input;
        Names expected;
    };
    // Each case has a label, the input names and the expected folders. The label is printed when a
    // case does not match.
    const Case cases[] = {
        {"sizes first, large names in text order",
         {"openai_whisper-small.en", "openai_whisper-tiny", "openai_whisper-large-v3-v20240930_626MB", "openai_whisper-small",
          "distil-whisper_distil-large-v3"},
         {"openai_whisper-tiny", "openai_whisper-small", "openai_whisper-small.en", "distil-whisper_distil-large-v3",
          "openai_whisper-large-v3-v20240930_626MB"}},
        {"a suffix after a small size drops the folder, any large name stays",
         {"openai_whisper-base_20MB", "openai_whisper-base", "openai_whisper-large-v2_turbo_955MB", "config.json", "README.md"},
         {"openai_whisper-base", "openai_whisper-large-v2_turbo_955MB"}},
        {"files below a model folder list the folder once",
         {"openai_whisper-medium.en/AudioEncoder.mlmodelc/weights/weight.bin", "openai_whisper-medium.en/config.json",
          "openai_whisper-tiny.en/config.json", "openai_whisper-medium"},
         {"openai_whisper-tiny.en", "openai_whisper-medium", "openai_whisper-medium.en"}},
        {"nothing in, nothing out", {}, {}},
    };
    // Files such as config.json and README.md, and paths below a folder, must all reduce to folder
    // names.
    for (const auto &c : cases) EXPECT_EQ(ModelUtilities::formatModelFiles(c.input), c.expected) << c.what;
}

TEST(ModelFolderNames, DeviceSupportComesFromTheGivenTableOrTheBuiltInOne) {
    const auto &builtIn = murmelo::ModelSupportConfig::fallback();
    // Without a table argument, the built-in fallback gives the answer. This holds for every name
    // here, including one unlike the device identifiers.
    for (const std::string device : {"Mac14,2", "iPhone11,8", "Some Laptop 15"}) {
        EXPECT_EQ(ModelUtilities::modelSupport(device), builtIn.modelSupport(device)) << device;
    }
    // A single row listing "Mac14", with default "own-tiny" and supported models "own-tiny" and
    // "own-base".
    const murmelo::ModelSupportConfig own("own-models", "1", {{std::nullopt, {"Mac14"}, {"own-tiny", {"own-tiny", "own-base"}, {}}}});
    // "Mac14,2" is looked up in the given table, so the answer comes from that table's row.
    const auto support = ModelUtilities::modelSupport("Mac14,2", own);
    EXPECT_EQ(support.defaultModel, "own-tiny");
    EXPECT_EQ(support.supported, (Names{"own-tiny", "own-base"}));
    // A device the given table does not know gets that table's default, not the built-in row.
    EXPECT_EQ(ModelUtilities::modelSupport("iPhone11,8", own).supported, (Names{"own-tiny", "own-base"}));
}

} // namespace
