/*
 * Tests model variant detection and local tokenizer lookup and loading. detectModelVariant maps a
 * vocabulary size and an encoder width to a ModelVariant, and repositoryName turns a variant into
 * a hub repository name. findLocalFolder returns the first candidate folder that holds
 * tokenizer.json. loadTokenizer is run against a copied fixture inside a temporary directory, and
 * the test checks encoding, decoding, id lookups and the special token table.
 */
#include "Murmelo/Engine/ModelUtilities.h"
#include "Murmelo/Models/ModelVariant.h"
#include "testing/ProjectPaths.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

using murmelo::ModelUtilities;
using murmelo::ModelVariant;

TEST(ModelVariantDetection, VocabularySizeAndEncoderWidthNameTheVariant) {
    struct Case {
        int64_t vocabulary, width;
        ModelVariant expected;
    };
    // The vocabulary size picks the family: 51864 gives the .en variants, 51865 the multilingual
    // ones, and 51866 gives largev3 whatever the width. A width missing from the table falls back
    // to base or baseEn, and an unknown vocabulary size gives base.
    const Case cases[] = {
        {51864, 384, ModelVariant::tinyEn},   {51864, 512, ModelVariant::baseEn},  {51864, 768, ModelVariant::smallEn},
        {51864, 1024, ModelVariant::mediumEn}, {51864, 896, ModelVariant::baseEn}, {51865, 384, ModelVariant::tiny},
        {51865, 512, ModelVariant::base},      {51865, 768, ModelVariant::small},  {51865, 1024, ModelVariant::medium},
        {51865, 1280, ModelVariant::largev2},  {51865, 640, ModelVariant::base},   {51866, 384, ModelVariant::largev3},
        {51866, 1280, ModelVariant::largev3},  {50000, 1280, ModelVariant::base},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(murmelo::detectModelVariant(c.vocabulary, c.width), c.expected) << c.vocabulary << " " << c.width;
    }
    EXPECT_EQ(ModelUtilities::repositoryName(ModelVariant::largev3), "openai/whisper-large-v3");
    EXPECT_EQ(ModelUtilities::repositoryName(ModelVariant::smallEn), "openai/whisper-small.en");
}

// Copies the fixture's two tokenizer files into folder after creating it. copy_file with default
// options fails if a file of that name already exists there.
void copyWhisperTokenizer(const std::filesystem::path &folder) {
    const auto fixture = testsupport::sharedFixtures() / "tokenizers" / "whisper-small";
    std::filesystem::create_directories(folder);
    for (const char *name : {"tokenizer.json", "tokenizer_config.json"}) {
        std::filesystem::copy_file(fixture / name, folder / name);
    }
}

TEST(TokenizerLoading, SearchesTheHubLocationThenTheTokenizerFolderThenTheExtraFolders) {
    testsupport::TemporaryDirectory root;
    const auto hubFolder = root / "models/openai/whisper-small";
    const auto extra = root / "extra";
    std::filesystem::create_directories(root / "empty");
    // No candidate holds tokenizer.json yet, so the search finds nothing. The empty folder exists
    // only to be passed over.
    EXPECT_EQ(ModelUtilities::findLocalFolder(hubFolder, root.path(), {root / "empty", extra}), std::nullopt);

    // Only the file's presence counts here, not its content.
    root.write("extra/tokenizer.json", "{}");
    // The empty extra folder is skipped and the later one, which now holds the file, is returned.
    EXPECT_EQ(ModelUtilities::findLocalFolder(hubFolder, root.path(), {root / "empty", extra}), extra);
    root.write("models/openai/whisper-small/tokenizer.json", "{}");
    // Once the hub folder holds a tokenizer, it is chosen ahead of the extra folder.
    EXPECT_EQ(ModelUtilities::findLocalFolder(hubFolder, root.path(), {extra}), hubFolder);
}

TEST(TokenizerLoading, LoadsTheVariantsTokenizerFromDiskWithTheRealIdLayout) {
    const auto fixture = testsupport::sharedFixtures() / "tokenizers" / "whisper-small";
    // Without the fixture files the test is skipped rather than failed.
    if (!std::filesystem::exists(fixture / "tokenizer.json")) GTEST_SKIP() << "no tokenizer fixture at " << fixture;
    testsupport::TemporaryDirectory root;
    // A model folder that holds the tokenizer itself is used when the hub location has none.
    const auto modelFolder = root / "model";
    copyWhisperTokenizer(modelFolder);

    // The cache folder under root is never created, so the tokenizer can only come from
    // modelFolder, passed here as an extra folder.
    const auto tokenizer = ModelUtilities::loadTokenizer(ModelVariant::small, root / "cache", {modelFolder}, false);
    ASSERT_TRUE(tokenizer);
    // The tokenizer's own template frames the text: start of transcript, no timestamps, end of text.
    EXPECT_EQ(tokenizer->encode(" Hello world"), (std::vector<int64_t>{50258, 50363, 2425, 1002, 50257}));
    EXPECT_EQ(tokenizer->tokenToId("<|endoftext|>"), 50257);
    EXPECT_EQ(tokenizer->tokenToId("<|startoftranscript|>"), 50258);
    // Decoding the two text ids without the framing ids gives back the input string, leading space
    // included.
    const std::vector<int64_t> ids{2425, 1002};
    EXPECT_EQ(tokenizer->decode(ids), " Hello world");
    // An id far beyond the vocabulary maps to no token rather than failing.
    EXPECT_EQ(tokenizer->idToToken(int64_t(1) << 40), std::nullopt);

    // This file has no timestamp tokens: the lookup answers with the unknown id (end of text),
    // which must not become the first timestamp.
    EXPECT_EQ(tokenizer->tokenToId("<|0.00|>"), 50257);
    EXPECT_EQ(tokenizer->specialTokens().timeTokenBegin, 50364);
    EXPECT_EQ(tokenizer->specialTokens().endToken, 50257);
    EXPECT_EQ(tokenizer->specialTokens().whitespaceToken, 220);
}

} // namespace
