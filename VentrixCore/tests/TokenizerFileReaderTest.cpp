#include "VentrixCore/Tokenizers/PreTrainedTokenizer.h"
#include "VentrixCore/Tokenizers/TokenizerFileReader.h"
#include "VentrixCore/tests/TokenizerTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ventrix;
using tokenizertest::config;
using ::testing::ElementsAre;

namespace {

TokenizerData readOrFail(const std::string &text) {
    auto data = TokenizerFileReader::read(text);
    if (!data) throw std::runtime_error("not read: " + text);
    return std::move(*data);
}

} // namespace

TEST(TokenizerFileReader, ReadsVocabularyAndMergesIntoTablesAndTheRestIntoConfiguration) {
    auto data = readOrFail("\xEF\xBB\xBF" R"( {"version":"1.0","normalizer":{"type":"NFC"},
        "model":{"type":"BPE","unk_token":"<unk>",
                 "vocab":{"a":0,"b":1,"a b":2,"\u00e9\ud83d\ude00":3,"q\"\n\\":4,"a":5},
                 "merges":["a b","a  b","a b c"]},
        "decoder":null} )");
    EXPECT_EQ(data.config["version"].stringValue(), "1.0");
    EXPECT_EQ(data.config["normalizer"]["type"].stringValue(), "NFC");
    EXPECT_TRUE(data.config["decoder"].isNull());
    EXPECT_EQ(data.config["model"]["unkToken"].stringValue(), "<unk>");
    // The tables hold what the configuration then lacks.
    EXPECT_TRUE(data.config["model"]["vocab"].isNull());
    EXPECT_TRUE(data.config["model"]["merges"].isNull());
    ASSERT_TRUE(data.modelTables && data.modelTables->vocabulary && data.modelTables->merges);
    const TokenTable &vocabulary = *data.modelTables->vocabulary;
    EXPECT_EQ(vocabulary.size(), 5u);
    // A text given twice keeps its later id.
    EXPECT_EQ(vocabulary.value(vocabulary.find("a")), 5);
    EXPECT_EQ(vocabulary.value(vocabulary.find("\u00e9\U0001F600")), 3);
    EXPECT_EQ(vocabulary.value(vocabulary.find("q\"\n\\")), 4);
    // The first two parts cut at every blank, an empty one included.
    const MergeList &merges = *data.modelTables->merges;
    ASSERT_EQ(merges.size(), 3u);
    EXPECT_EQ(merges.left(1), "a");
    EXPECT_EQ(merges.right(1), "");
    EXPECT_EQ(merges.right(2), "b");

    auto pairs = readOrFail(R"({"model":{"merges":[["a b","c"],["d", "e"]],"merges":[["x","y"]]}})");
    ASSERT_EQ(pairs.modelTables->merges->size(), 1u);
    EXPECT_EQ(pairs.modelTables->merges->left(0), "x");
    // A member given again in a form the reader leaves to the configuration replaces the table.
    auto replaced = readOrFail(R"({"model":{"vocab":{"a":1},"vocab":null}})");
    EXPECT_FALSE(replaced.modelTables);
    EXPECT_TRUE(replaced.config["model"].dictionaryValue()->contains(BinaryDistinctString("vocab")));
}

TEST(TokenizerFileReader, LeavesOtherFormsAndFaultsToTheGeneralReader) {
    const char *texts[] = {
        R"([1,2])",
        R"({"model":{"vocab":{"a":1.0}}})",
        R"({"model":{"vocab":{"a":"1"}}})",
        R"({"model":{"vocab":{"a":9999999999}}})",
        R"({"model":{"merges":["ab"]}})",
        R"({"model":{"merges":[3]}})",
        R"({"model":{"merges":[["a","b","c"]]}})",
        R"({"model":{"vocab":[["a","x",-1.5]]}})",
        R"({"model":{"vocab":{"\udc00":1}}})",
        "{\"model\":{\"vocab\":{\"a\tb\":1}}}",
        "{\"model\":{\"vocab\":{\"\xC3\x28\":1}}}",
        R"({"model":{"vocab":{"a":01}}})",
        R"({"normalizer":{"type":"NFC",}})",
        R"({"model":{"vocab":{}}} extra)",
        R"({"model":{"vocab":{"a":1})",
    };
    for (const char *text : texts) EXPECT_FALSE(TokenizerFileReader::read(text)) << text;
}

TEST(TokenizerFileReader, PassesOverLongValuesInOneSweep) {
    // Megabytes of one number in a member the reader leaves to the configuration: passed over byte
    // by byte, once, and then read by the general reader.
    const std::string digits(4 << 20, '7');
    auto data = readOrFail(R"({"version":0.)" + digits + R"(,"model":{"vocab":{"a":1}}})");
    EXPECT_NEAR(data.config["version"].floatingValue().value_or(0), 0.7777777f, 1e-6f);
    EXPECT_EQ(data.modelTables->vocabulary->size(), 1u);
}

TEST(TokenizerFileReader, KeepsUnigramScoresInDoublePrecision) {
    // The two pieces together score exactly as much as the one covering both, in the numbers the
    // file writes; the tie goes to the piece that starts earliest, the longer one. Rounded to single
    // precision first, the two pieces would seem to score more.
    const std::string file = R"({"model":{"type":"Unigram","unk_id":0,
        "vocab":[["<unk>",0],["a",-0.1],["b",-0.2],["ab",-0.30000000000000004]]}})";
    auto data = readOrFail(file);
    ASSERT_TRUE(data.modelTables && data.modelTables->scoredVocabulary);
    EXPECT_EQ(data.modelTables->scoredVocabulary->at(1).score, -0.1);
    const Config tokenizerConfig = config(R"({"tokenizer_class":"XLMRobertaTokenizer"})");
    EXPECT_THAT(PreTrainedTokenizer(tokenizerConfig, data, true).tokenize("ab"), ElementsAre("ab"));
    EXPECT_THAT(PreTrainedTokenizer(tokenizerConfig, config(file), true).tokenize("ab"), ElementsAre("a", "b"));
}
