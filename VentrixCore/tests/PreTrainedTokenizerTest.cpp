#include "VentrixCore/Tokenizers/AddedTokenMatcher.h"
#include "VentrixCore/Tokenizers/AutoTokenizerWrapper.h"
#include "VentrixCore/Tokenizers/BPETokenizer.h"
#include "VentrixCore/Tokenizers/BertTokenizer.h"
#include "VentrixCore/Tokenizers/LlamaPreTrainedTokenizer.h"
#include "VentrixCore/Tokenizers/PreTrainedTokenizer.h"
#include "VentrixCore/Tokenizers/TextSplitting.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"
#include "VentrixCore/Tokenizers/TokenizerWrapper.h"
#include "VentrixCore/Tokenizers/UnigramTokenizer.h"
#include "VentrixCore/tests/TokenizerTestSupport.h"
#include "VentrixCore/Hub/HubClientError.h"
#include "VentrixCore/tests/FakeHub.h"
#include "testing/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

using namespace ventrix;
using tokenizertest::config;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

/// A small tokenizer: the whitespace pre-tokenizer and a BPE model whose merges build two words,
/// so that tests see exactly how the pipeline cuts text.
nlohmann::json wordData() {
    return nlohmann::json::parse(R"({
        "added_tokens":[
            {"id":50,"content":"<s>","special":true},
            {"id":51,"content":"</s>","special":true},
            {"id":52,"content":"<sep>","special":false},
            {"id":53,"content":"<sepx>","special":true},
            {"id":54,"content":"[R]","special":true,"rstrip":true},
            {"id":55,"content":"[L]","special":true,"lstrip":true},
            {"content":"<noid>"}
        ],
        "pre_tokenizer":{"type":"WhitespaceSplit"},
        "post_processor":{"type":"TemplateProcessing",
            "single":[{"SpecialToken":{"id":"<s>"}},{"Sequence":{"id":"A"}},{"SpecialToken":{"id":"</s>"}}],"pair":[]},
        "model":{"type":"BPE","vocab":{"<unk>":0,"hello":1,"world":2,",":3,"!":4,"y":5,"'s":6,"'":7,"n't":8,"do":9,"<":10,"n":11},
                 "merges":["h e","he l","hel l","hell o","w o","wo r","wor l","worl d"]}
    })");
}

std::shared_ptr<PreTrainedTokenizer> tokenizer(const nlohmann::json &data,
                                               const std::string &tokenizerConfig = R"({"tokenizer_class":"GPT2Tokenizer","unk_token":"<unk>"})",
                                               bool strict = true) {
    return std::make_shared<PreTrainedTokenizer>(config(tokenizerConfig), Config::fromJSONObject(data), strict);
}

template <typename Call> std::string failureOf(Call &&call) {
    try {
        call();
    } catch (const TokenizerError &error) {
        return error.what();
    }
    return "no failure";
}

} // namespace

TEST(PreTrainedTokenizer, AddedTokensAreCutOutFirst) {
    auto t = tokenizer(wordData());
    EXPECT_THAT(t->tokenize(""), IsEmpty());
    EXPECT_THAT(t->encode(""), ElementsAre(50, 51));
    EXPECT_THAT(t->encode("", false), IsEmpty());
    EXPECT_THAT(t->tokenize("<sep>"), ElementsAre("<sep>"));
    // The longer of two tokens sharing a prefix is matched first.
    EXPECT_THAT(t->tokenize("hello<sepx>world"), ElementsAre("hello", "<sepx>", "world"));
    // rstrip swallows the blanks after the token, lstrip those before it.
    EXPECT_THAT(t->tokenize("[R]   y"), ElementsAre("[R]", "y"));
    EXPECT_THAT(t->tokenize("y   [L]"), ElementsAre("y", "[L]"));
    // A token without an id is cut out as a section but then tokenized as ordinary text.
    EXPECT_THAT(t->tokenize("hello<noid>"), ElementsAre("hello", "<", "n", "<0x6F>", "<0x69>", "<0x64>", "<0x3E>"));
    EXPECT_THAT(t->encode("hello, world!"), ElementsAre(50, 1, 3, 2, 4, 51));
    EXPECT_THAT(t->encode("hello <s> world", false), ElementsAre(1, 50, 2));
}

TEST(AddedTokenMatcher, FindsWhatTheAlternationOfItsTokensFinds) {
    // Token sets in order of preference, with prefixes of each other, blanks swallowed before and
    // after, a text that itself starts with a blank, one text listed twice, and texts beyond ASCII.
    using Token = AddedTokenMatcher::Token;
    const std::vector<std::vector<Token>> sets = {
        {{"<|a|>"}, {"<|ab|>"}, {"<|"}},
        {{"<ab>", false, true}, {"<a>", true, false}, {"b"}},
        {{"[L]", true, true}, {" [S]"}, {"[S]", true}, {"\u2581\u00c4", true}},
        {{"x", true}, {"x"}, {"\u3000y", true, true}, {"yy", false, true}, {"\n", true}},
    };
    const std::vector<std::string> fragments = {"<|a|>", "<|ab|>", "<|", "<ab>", "<a>", "b", "[L]", " [S]", "[S]",
                                                "\u2581\u00c4", "\u2581", "x", "\u3000y", "yy", "y", " ", "  ",
                                                "\t", "\u3000", "\n", "a", "<", "|", "\u00e9"};
    std::mt19937 random(15);
    for (const auto &tokens : sets) {
        std::string alternation;
        for (const auto &token : tokens) {
            if (!alternation.empty()) alternation += "|";
            alternation += (token.lstrip ? "\\s*(" : "(") + escapedRegularExpressionLiteral(token.content) + ")" +
                           (token.rstrip ? "\\s*" : "");
        }
        auto engine = RegularExpression::compile(alternation);
        ASSERT_TRUE(engine) << alternation;
        AddedTokenMatcher matcher(tokens);
        for (int round = 0; round < 3000; ++round) {
            std::string text;
            for (int piece = random() % 12; piece > 0; --piece) text += fragments[random() % fragments.size()];
            ASSERT_EQ(matcher.split(text), TextSplitting::splitOnCaptureRegex(text, *engine))
                << alternation << " on '" << text << "'";
        }
    }
    EXPECT_THAT(AddedTokenMatcher({{""}, {"b"}}).split("abc"), ElementsAre("a", "b", "c"));
}

TEST(PreTrainedTokenizer, DecodeDropsOnlySpecialTokensAndCleansUp) {
    auto t = tokenizer(wordData());
    EXPECT_EQ(t->decode({50, 1, 52, 2, 51}), "<s>hello<sep>world</s>");
    EXPECT_EQ(t->decode({50, 1, 52, 2, 51}, true), "hello<sep>world");
    EXPECT_EQ(t->decode({1, 999, 2}), "helloworld"); // ids without a token are dropped
    // Blanks before punctuation go (no decoder here: tokens are joined as they are).
    auto spaced = wordData();
    spaced["model"]["vocab"] = {{"<unk>", 0}, {"a", 1}, {" ,", 2}, {" !", 3}, {" ' ", 4}, {"s", 5}, {" n't", 6}, {" ", 7}};
    auto cleaned = tokenizer(spaced);
    EXPECT_EQ(cleaned->decode({1, 2, 1, 3}), "a,a!");
    // " ' " becomes "'" before " 's" is considered.
    EXPECT_EQ(cleaned->decode({1, 4, 5}), "a's");
    // "a  ' s": the first replacement brings " 's" together, which the later rule then cleans.
    EXPECT_EQ(cleaned->decode({1, 7, 4, 5}), "a's");
    EXPECT_EQ(cleaned->decode({1, 7, 6}), "a n't"); // each rule makes one pass
    auto kept = tokenizer(spaced, R"({"tokenizer_class":"GPT2Tokenizer","clean_up_tokenization_spaces":false})");
    EXPECT_EQ(kept->decode({1, 2, 1, 3}), "a ,a !");
}

TEST(PreTrainedTokenizer, UnknownTokensFuseWithinASectionOnly) {
    auto data = wordData();
    auto t = tokenizer(data, R"({"tokenizer_class":"GPT2Tokenizer","unk_token":"<unk>","fuse_unk":true})");
    // The byte tokens of "xy" have no ids: they count as unknown and fuse into the first.
    EXPECT_THAT(t->tokenize("xq hello zz<sep>qq"), ElementsAre("<0x78>", "hello", "<0x7A>", "<sep>", "<0x71>"));
    auto noUnknown = tokenizer(data, R"({"tokenizer_class":"GPT2Tokenizer"})");
    EXPECT_EQ(failureOf([&] { noUnknown->encode("zz"); }),
              "The tokenizer has no id for the token '<0x7A>' and no unknown token to stand in for it. The tokenizer "
              "files may be damaged; download the model again.");
}

TEST(PreTrainedTokenizer, OnlyTheFirstSectionIsPreTokenizedAsFirst) {
    auto data = wordData();
    data["pre_tokenizer"] = {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"add_prefix_space", true},
                             {"prepend_scheme", "first"}};
    data["model"]["vocab"] = {{"<unk>", 0}, {"\u2581a", 1}, {"a", 2}};
    data["model"]["merges"] = {"\u2581 a"};
    auto t = tokenizer(data);
    EXPECT_THAT(t->tokenize("a<sep>a"), ElementsAre("\u2581a", "<sep>", "a"));
}

TEST(PreTrainedTokenizer, ChoosesTheModelByClassName) {
    auto data = wordData();
    auto modelOf = [&](const std::string &name) {
        return std::make_shared<PreTrainedTokenizer>(config(R"({"tokenizer_class":")" + name + R"("})"),
                                                     Config::fromJSONObject(data), true);
    };
    EXPECT_TRUE(dynamic_cast<const BPETokenizer *>(&modelOf("WhisperTokenizer")->model()));
    EXPECT_TRUE(dynamic_cast<const BPETokenizer *>(&modelOf("WhisperTokenizerFast")->model()));
    EXPECT_TRUE(dynamic_cast<const BertTokenizer *>(&modelOf("DistilbertTokenizer")->model()));
    EXPECT_EQ(PreTrainedTokenizer::tokenizerModelClasses().size(), 17u);

    auto unigramData = wordData();
    unigramData["model"] = nlohmann::json::parse(R"({"type":"Unigram","unk_id":0,"vocab":[["<unk>",0],["y",-1]]})");
    auto unigramOf = [&](const std::string &name) {
        return std::make_shared<PreTrainedTokenizer>(config(R"({"tokenizer_class":")" + name + R"("})"),
                                                     Config::fromJSONObject(unigramData), true);
    };
    EXPECT_TRUE(dynamic_cast<const T5Tokenizer *>(&unigramOf("T5Tokenizer")->model()));
    auto xlm = unigramOf("XLMRobertaTokenizerFast");
    EXPECT_TRUE(dynamic_cast<const UnigramTokenizer *>(&xlm->model()));
    EXPECT_FALSE(dynamic_cast<const T5Tokenizer *>(&xlm->model()));

    EXPECT_EQ(failureOf([&] { modelOf("FancyTokenizerFast"); }), "The tokenizer type 'FancyTokenizer' is not supported.");
    testing::internal::CaptureStdout();
    auto lenient = tokenizer(data, R"({"tokenizer_class":"FancyTokenizerFast"})", false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: Tokenizer model class FancyTokenizer is not registered, falling back to a standard BPE "
              "implementation.\n");
    EXPECT_TRUE(dynamic_cast<const BPETokenizer *>(&lenient->model()));
    // A class name with format directives is printed as it is.
    testing::internal::CaptureStdout();
    tokenizer(data, R"({"tokenizer_class":"%s%n%x"})", false);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("class %s%n%x is"), std::string::npos);

    const std::string missing = "The tokenizer class is not specified in the configuration.";
    EXPECT_EQ(failureOf([&] { tokenizer(data, R"({"tokenizer_class":null})"); }), missing);
    EXPECT_EQ(failureOf([&] { tokenizer(data, R"({"tokenizer_class":7})"); }), missing);
}

TEST(PreTrainedTokenizer, PipelineFaultsEndTheLoad) {
    auto data = wordData();
    data["decoder"] = {{"type", "Nonsense"}};
    EXPECT_EQ(failureOf([&] { tokenizer(data); }), "Unsupported Decoder type: Nonsense");
    data = wordData();
    data["normalizer"] = {{"type", "Replace"}, {"pattern", {{"Regex", "(("}}}, {"content", ""}};
    EXPECT_EQ(failureOf([&] { tokenizer(data); }), "Cannot build regexp from ((");
}

TEST(PreTrainedTokenizer, RunawayPatternOfTheFileIsATokenizerFailure) {
    auto data = wordData();
    data["pre_tokenizer"] = {{"type", "Split"}, {"pattern", {{"Regex", "(\\w+\\s?)+$"}}}};
    auto t = tokenizer(data);
    std::string text(60, 'a');
    text += " a a a a a a a a a a a a a a a a a a a a a a a a a a a a!";
    try {
        t->encode(text);
        ADD_FAILURE() << "no failure";
    } catch (const TokenizerError &error) {
        EXPECT_EQ(error.kind(), TokenizerError::Kind::patternTimedOut);
    }
    // The tokenizer keeps working for texts the pattern handles.
    EXPECT_THAT(t->tokenize("hello"), ElementsAre("hello"));
}

TEST(TokenizerWrapper, ForwardsEveryOperation) {
    TokenizerWrapper wrapper{tokenizer(wordData())};
    EXPECT_EQ(wrapper.encode("hello"), wrapper.encode("hello", true));
    EXPECT_EQ(wrapper.decode({50, 1}), wrapper.decode({50, 1}, false));
    EXPECT_THAT(wrapper.tokenize("hello world"), ElementsAre("hello", "world"));
    EXPECT_THAT(wrapper.convertTokensToIds({"hello", "zzz", "world"}), ElementsAre(1, 0, 2));
    EXPECT_THAT(wrapper.convertIdsToTokens({1, 999, 2}), ElementsAre("hello", std::nullopt, "world"));
    EXPECT_EQ(wrapper.unknownToken(), "<unk>");
    EXPECT_EQ(wrapper.unknownTokenId(), 0);
    EXPECT_EQ(wrapper.bosToken(), std::nullopt);
    EXPECT_EQ(wrapper.bosTokenId(), std::nullopt);
    EXPECT_EQ(wrapper.eosTokenId(), std::nullopt);

    EXPECT_EQ(std::string(TokenizerError::mismatchedConfig("abc").what()), "Tokenizer configuration mismatch: abc");
    EXPECT_EQ(std::string(TokenizerError::unsupportedTokenizer("X").what()), "The tokenizer type 'X' is not supported.");
    EXPECT_EQ(std::string(TokenizerError::tooLong("t").what()), "Input is too long: t");
    EXPECT_EQ(std::string(TokenizerError::missingConfig().what()), "Tokenizer configuration is missing.");
}

namespace {

nlohmann::json llamaData() {
    return nlohmann::json::parse(R"({
        "added_tokens":[{"id":1,"content":"<s>","special":true},{"id":2,"content":"</s>","special":true}],
        "normalizer":{"type":"Sequence","normalizers":[{"type":"Prepend","prepend":"\u2581"},
                      {"type":"Replace","pattern":{"String":" "},"content":"\u2581"}]},
        "decoder":{"type":"Sequence","decoders":[{"type":"Replace","pattern":{"String":"\u2581"},"content":" "},
                   {"type":"ByteFallback"},{"type":"Fuse"},{"type":"Strip","content":" ","start":1,"stop":0}]},
        "model":{"type":"BPE","vocab":{"<unk>":0,"<s>":1,"</s>":2,"\u2581":3,"a":4,"b":5,"\u2581a":6,"\u2581b":7},
                 "merges":["\u2581 a","\u2581 b"]}
    })");
}

/// The tokenizer the hub road builds for these files (the class table decides).
std::shared_ptr<const Tokenizer> hubRoad(const std::string &tokenizerConfig, const nlohmann::json &data = llamaData()) {
    return AutoTokenizerWrapper::makeTokenizer(config(tokenizerConfig), Config::fromJSONObject(data), true);
}

HubApiWrapper hubFor(const std::filesystem::path &base, const std::string &endpoint = "http://127.0.0.1:1") {
    return HubApiWrapper(base, std::string(), endpoint, false);
}

} // namespace

TEST(LlamaPreTrainedTokenizer, LegacyKeepsTheDataAndAddsTheTemplate) {
    auto t = hubRoad(R"({"tokenizer_class":"LlamaTokenizerFast","add_bos_token":true,"bos_token":{"content":"<s>"},"unk_token":"<unk>"})");
    auto llama = std::dynamic_pointer_cast<const LlamaPreTrainedTokenizer>(t);
    ASSERT_TRUE(llama);
    EXPECT_TRUE(llama->isLegacy());
    EXPECT_TRUE(dynamic_cast<const BPETokenizer *>(&llama->model()));
    EXPECT_THAT(t->encode("a b"), ElementsAre(1, 6, 7));
    EXPECT_EQ(t->decode(t->encode("a b"), true), "a b");
}

TEST(LlamaPreTrainedTokenizer, NonLegacyUsesTheMetaspacePreTokenizer) {
    auto t = hubRoad(R"({"tokenizer_class":"LlamaTokenizer","legacy":false,"add_eos_token":true,"eos_token":"</s>","unk_token":"<unk>"})");
    auto llama = std::dynamic_pointer_cast<const LlamaPreTrainedTokenizer>(t);
    ASSERT_TRUE(llama);
    EXPECT_FALSE(llama->isLegacy());
    EXPECT_EQ(llama->normalizer(), nullptr);
    EXPECT_THAT(t->tokenize("a\u2581b"), ElementsAre("\u2581a", "\u2581b"));
    EXPECT_THAT(t->tokenize(""), IsEmpty());
    EXPECT_THAT(t->encode("a"), ElementsAre(6, 2));
    // A leading lone metaspace before a special token is dropped.
    EXPECT_THAT(t->tokenize("<s>a"), ElementsAre("<s>", "a"));
}

TEST(LlamaPreTrainedTokenizer, ConfigurationMismatchesAndExistingTemplates) {
    EXPECT_EQ(failureOf([] {
                  hubRoad(R"({"tokenizer_class":"LlamaTokenizer","add_bos_token":true})");
              }),
              "Tokenizer configuration mismatch: add_bos_token is True but bos_token is nil");
    EXPECT_EQ(failureOf([] {
                  hubRoad(R"({"tokenizer_class":"LlamaTokenizer","add_eos_token":"t"})");
              }),
              "Tokenizer configuration mismatch: add_eos_token is True but eos_token is nil");
    auto data = llamaData();
    data["post_processor"] = nlohmann::json::parse(
        R"({"type":"TemplateProcessing","single":[{"Sequence":{"id":"A"}},{"SpecialToken":{"id":"</s>"}}],"pair":[]})");
    auto t = hubRoad(R"({"tokenizer_class":"LlamaTokenizer","add_bos_token":true,"bos_token":"<s>","unk_token":"<unk>"})", data);
    EXPECT_THAT(t->encode("a"), ElementsAre(6, 2));
}

TEST(AutoTokenizerWrapper, LoadsFromAFolder) {
    testsupport::TemporaryDirectory folder;
    const auto hub = hubFor(folder / "cache");
    folder.write("model/tokenizer.json", llamaData().dump());
    folder.write("model/tokenizer_config.json", R"({"tokenizer_class":"LlamaTokenizerFast","unk_token":"<unk>"})");
    auto t = AutoTokenizerWrapper::fromModelFolder(folder / "model", hub, true);
    // The folder road always builds the plain tokenizer.
    EXPECT_FALSE(std::dynamic_pointer_cast<const LlamaPreTrainedTokenizer>(t));
    EXPECT_THAT(t->encode("a b"), ElementsAre(6, 7));

    // The class comes from the model type when the tokenizer configuration names none.
    folder.write("typed/tokenizer.json", llamaData().dump());
    folder.write("typed/tokenizer_config.json", R"({"unk_token":"<unk>"})");
    folder.write("typed/config.json", R"({"model_type":"gpt2"})");
    EXPECT_EQ(failureOf([&] { AutoTokenizerWrapper::fromModelFolder(folder / "typed", hub, true); }),
              "The tokenizer type 'Gpt2Tokenizer' is not supported.");
    folder.write("typed/config.json", R"({"model_type":"llama"})");
    EXPECT_THAT(AutoTokenizerWrapper::fromModelFolder(folder / "typed", hub, true)->encode("a"), ElementsAre(6));

    // A missing tokenizer file is the configuration loader's error, passed on unchanged.
    std::filesystem::create_directories(folder / "incomplete");
    try {
        AutoTokenizerWrapper::fromModelFolder(folder / "incomplete", hub, true);
        ADD_FAILURE() << "no failure";
    } catch (const Hub::HubClientError &error) {
        EXPECT_EQ(error.code(), Hub::HubClientErrorCode::configurationMissing);
    }
    folder.write("incomplete/tokenizer.json", llamaData().dump());
    EXPECT_EQ(failureOf([&] { AutoTokenizerWrapper::fromModelFolder(folder / "incomplete", hub, true); }),
              "Tokenizer configuration is missing.");
    folder.write("incomplete/tokenizer_config.json", R"({"tokenizer_class":null})");
    EXPECT_EQ(failureOf([&] { AutoTokenizerWrapper::fromModelFolder(folder / "incomplete", hub, true); }),
              "The tokenizer class is not specified in the configuration.");
}

TEST(AutoTokenizerWrapper, FilesTheTokenizersReaderLeavesAreParsedByTheLoader) {
    testsupport::TemporaryDirectory folder;
    const auto hub = hubFor(folder / "cache");
    folder.write("model/tokenizer_config.json", R"({"tokenizer_class":"LlamaTokenizer","unk_token":"<unk>"})");
    // Ids written as decimal fractions are a form only the general reader reads.
    auto data = llamaData();
    data["model"]["vocab"]["\u2581a"] = 6.0;
    folder.write("model/tokenizer.json", data.dump());
    EXPECT_THAT(AutoTokenizerWrapper::fromModelFolder(folder / "model", hub, false)->encode("a b"), ElementsAre(6, 7));
    // A damaged file fails with the loader's error.
    folder.write("model/tokenizer.json", "{\"model\":");
    try {
        AutoTokenizerWrapper::fromModelFolder(folder / "model", hub, false);
        ADD_FAILURE() << "no failure";
    } catch (const Hub::HubClientError &error) {
        EXPECT_EQ(error.code(), Hub::HubClientErrorCode::jsonSerialization);
    }
}

TEST(AutoTokenizerWrapper, LoadsFromTheModelHub) {
    testsupport::TemporaryDirectory folder;
    hubtest::FakeHub fake;
    fake.add("tokenizer.json", llamaData().dump());
    fake.add("tokenizer_config.json", R"({"tokenizer_class":"LlamaTokenizerFast","unk_token":"<unk>"})");
    const auto hub = hubFor(folder.path(), fake.endpoint());
    if (hub.impl().shouldUseOfflineMode()) GTEST_SKIP() << "the network monitor reports no network";
    auto t = AutoTokenizerWrapper::fromPretrained("owner/tokenizer", hub, true);
    EXPECT_TRUE(std::dynamic_pointer_cast<const LlamaPreTrainedTokenizer>(t));
    EXPECT_THAT(t->encode("a b"), ElementsAre(6, 7));

    hubtest::FakeHub empty;
    empty.add("tokenizer.json", llamaData().dump());
    EXPECT_EQ(failureOf([&] { AutoTokenizerWrapper::fromPretrained("owner/other", hubFor(folder / "b", empty.endpoint()), true); }),
              "Tokenizer configuration is missing.");
}
