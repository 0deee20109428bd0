// Encodings and round trips with real tokenizer files from the shared fixtures folder.
#include "VentrixCore/Tokenizers/AutoTokenizerWrapper.h"
#include "VentrixCore/Tokenizers/LlamaPreTrainedTokenizer.h"
#include "VentrixCore/Tokenizers/PreTrainedTokenizer.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"
#include "VentrixCore/Tokenizers/TokenizerWrapper.h"
#include "testing/ProjectPaths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <atomic>
#include <mutex>
#include <thread>

using namespace ventrix;
using ::testing::ElementsAre;

namespace {

std::filesystem::path fixture(const std::string &name) {
    return testsupport::sharedFixtures() / "tokenizers" / name;
}

HubApiWrapper offlineHub() {
    return HubApiWrapper(std::filesystem::temp_directory_path() / "quillon-tokenizer-tests", std::string(),
                         "http://127.0.0.1:1", false);
}

/// A tokenizer through the hub road's class choice, on files already on disk (nothing is
/// fetched): with the tokenizer file read by the tokenizers' own reader, as the application loads
/// it, or parsed whole into configuration values.
std::shared_ptr<const Tokenizer> loadThrough(const std::filesystem::path &folder,
                                             LanguageModelConfigurationFromHub::TokenizerDataReading reading) {
    LanguageModelConfigurationFromHub loader(folder, offlineHub(), reading);
    return AutoTokenizerWrapper::fromLoader(loader, true, false);
}

/// Each real tokenizer is loaded once for the whole test program.
std::shared_ptr<const Tokenizer> load(const std::string &name) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Tokenizer>> loaded;
    std::lock_guard lock(mutex);
    auto &slot = loaded[name];
    if (!slot) {
        auto folder = fixture(name);
        if (!std::filesystem::exists(folder / "tokenizer.json")) return nullptr;
        slot = loadThrough(folder, LanguageModelConfigurationFromHub::TokenizerDataReading::locate);
    }
    return slot;
}

#define LOAD_OR_SKIP(variable, name)                                                                                   \
    auto variable = load(name);                                                                                        \
    if (!variable) GTEST_SKIP() << "no tokenizer fixture " << name << " under " << fixture(name)

} // namespace

TEST(RealTokenizerFiles, BertUncasedWordPiece) {
    LOAD_OR_SKIP(bert, "bert-base-uncased");
    EXPECT_THAT(bert->encode("Hello, world!"), ElementsAre(101, 7592, 1010, 2088, 999, 102));
    EXPECT_THAT(bert->tokenize("Héllo WORLD"), ElementsAre("hello", "world"));
    EXPECT_THAT(bert->tokenize("unaffable"), ElementsAre("una", "##ffa", "##ble"));
    EXPECT_EQ(bert->decode(bert->encode("Hello, world!"), true), "hello, world!");
    EXPECT_EQ(bert->decode(bert->encode("Hello, world!")), "[CLS] hello, world! [SEP]");
    EXPECT_EQ(bert->unknownToken(), "[UNK]");
    EXPECT_EQ(bert->unknownTokenId(), 100);
}

TEST(RealTokenizerFiles, Qwen3ByteLevelWithSplitPattern) {
    LOAD_OR_SKIP(qwen, "qwen3");
    EXPECT_THAT(qwen->encode("Hello world"), ElementsAre(9707, 1879));
    const std::string text = "Grüße aus Köln! 12345 — «quoted» <|im_start|>user\nhi<|im_end|>";
    auto ids = qwen->encode(text);
    EXPECT_EQ(qwen->decode(ids), text);
    EXPECT_NE(std::find(ids.begin(), ids.end(), 151644), ids.end());
    EXPECT_EQ(qwen->decode(ids, true), "Grüße aus Köln! 12345 — «quoted» user\nhi");
}

TEST(RealTokenizerFiles, ClaudeUnregisteredClassFallsBackToBytePairEncoding) {
    LOAD_OR_SKIP(claude, "claude");
    auto ids = claude->encode("Hello world");
    EXPECT_THAT(ids, ElementsAre(10002, 2253));
    const std::string text = "ﬁne — naïve café, 3² items";
    // NFKC turns the ligature and the superscript into plain letters and digits.
    EXPECT_EQ(claude->decode(claude->encode(text)), "fine — naïve café, 32 items");
}

TEST(RealTokenizerFiles, LlamaByteFallbackAndTemplate) {
    LOAD_OR_SKIP(llama, "llama2");
    ASSERT_TRUE(std::dynamic_pointer_cast<const LlamaPreTrainedTokenizer>(llama));
    EXPECT_THAT(llama->encode("Hello world"), ElementsAre(1, 22557, 1526));
    EXPECT_EQ(llama->decode(llama->encode("Hello world"), true), "Hello world");
    // A character outside the vocabulary is written as its UTF-8 bytes and decoded back.
    const std::string text = "Smile 🙂 and 𝔘𝔫𝔦𝔠𝔬𝔡𝔢";
    EXPECT_EQ(llama->decode(llama->encode(text), true), text);
}

namespace {

struct EncodingCase {
    std::string text;
    std::vector<int> ids;
};

} // namespace

// Inside a tokenizing model a character is a code point: combining marks, vowel signs, joiners and
// emoji modifiers are symbols of their own, as the vocabularies were trained, and never drag the
// letter before them into byte tokens or the unknown token.
TEST(RealTokenizerFiles, LlamaSeesCodePoints) {
    LOAD_OR_SKIP(llama, "llama2");
    const std::vector<EncodingCase> cases = {
        {"cafe\u0301", {1, 7913, 1512, 28949}},
        {"a\r\nb", {1, 264, 28801, 13, 28726}},
        {"\u0928\u092e\u0938\u094d\u0924\u0947", {1, 28705, 29540, 29672, 29671, 29300, 29708, 29586}},
        {"\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35", {1, 28705, 29524, 29519, 29378, 29524, 29488, 29560}},
        {"\u05e9\u05b8\u05c1\u05dc\u05d5\u05b9\u05dd", {1, 28705, 29155, 29997, 31039, 29077, 29006, 30600, 29398}},
        // Thumbs up with a skin tone, then a family joined by zero-width joiners.
        {"\U0001F44D\U0001F3FD \U0001F468\u200D\U0001F469",
         {1, 28705, 30195, 31007, 28705, 243, 162, 148, 171, 29274, 243, 162, 148, 172}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(llama->encode(c.text), c.ids) << c.text;
        EXPECT_EQ(llama->decode(c.ids, true), c.text);
    }
}

TEST(RealTokenizerFiles, BertFindsPiecesForMarksAndJoiners) {
    LOAD_OR_SKIP(bert, "bert-base-uncased");
    const std::vector<EncodingCase> cases = {
        {"cafe\u0301 a\r\nb", {101, 7668, 1037, 1038, 102}},
        // Devanagari vowel signs that stay after accent removal are pieces of their own.
        {"\u0926\u0941\u0928\u093f\u092f\u093e", {101, 1325, 29863, 29877, 29868, 29876, 102}},
        // Hangul stays in letters after accent removal, the form the vocabulary holds.
        {"\uc548\ub155", {101, 1463, 30006, 30021, 29992, 30010, 30025, 102}},
        // The zero-width non-joiner inside a Persian word is an invisible format character.
        {"\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645",
         {101, 1295, 24830, 29821, 29836, 25573, 14157, 22192, 102}},
    };
    for (const auto &c : cases) EXPECT_EQ(bert->encode(c.text), c.ids) << c.text;
}

TEST(RealTokenizerFiles, T5UnigramWithPrecompiledNormalizer) {
    LOAD_OR_SKIP(t5, "t5-legal-small");
    auto tokens = t5->tokenize("Hello world");
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.back(), "▁world");
    auto ids = t5->encode("Hello world");
    EXPECT_EQ(ids.back(), 1); // </s>
    EXPECT_EQ(t5->decode(ids, true), "Hello world");
    // A run of characters the vocabulary lacks is one unknown token that holds the whole run.
    EXPECT_THAT(t5->tokenize("Hello \u4e2d\u6587 world"),
                ElementsAre("\u2581H", "ello", "\u2581", "\u4e2d\u6587", "\u2581world"));
    EXPECT_THAT(t5->encode("Hello \u4e2d\u6587 world"), ElementsAre(435, 8564, 8, 2, 2960, 1));
}

TEST(RealTokenizerFiles, WhisperIdLayout) {
    LOAD_OR_SKIP(whisper, "whisper-small");
    TokenizerWrapper wrapper{whisper};
    EXPECT_EQ(wrapper.convertTokenToId("<|endoftext|>"), 50257);
    EXPECT_EQ(wrapper.convertTokenToId("<|startoftranscript|>"), 50258);
    EXPECT_EQ(wrapper.convertTokenToId("<|en|>"), 50259);
    EXPECT_EQ(wrapper.convertTokenToId("<|translate|>"), 50358);
    EXPECT_EQ(wrapper.convertTokenToId("<|transcribe|>"), 50359);
    EXPECT_EQ(wrapper.convertTokenToId("<|startofprev|>"), 50361);
    EXPECT_EQ(wrapper.convertTokenToId("<|nocaptions|>"), 50362);
    EXPECT_EQ(wrapper.convertTokenToId("<|notimestamps|>"), 50363);
    EXPECT_EQ(wrapper.convertIdToToken(50364), std::nullopt); // timestamps are not in the file
    EXPECT_EQ(wrapper.eosTokenId(), 50257);

    // The template puts start-of-transcript and no-timestamps in front and end-of-text behind.
    EXPECT_THAT(wrapper.encode(" Hello world"), ElementsAre(50258, 50363, 2425, 1002, 50257));
    EXPECT_THAT(wrapper.encode(" Hello world", false), ElementsAre(2425, 1002));
    EXPECT_THAT(wrapper.encode("<|startoftranscript|><|en|><|transcribe|><|notimestamps|>", false),
                ElementsAre(50258, 50259, 50359, 50363));

    std::vector<int> transcript = {50258, 50259, 50359, 50363, 2425, 1002, 50257, 50364};
    EXPECT_EQ(wrapper.decode(transcript), "<|startoftranscript|><|en|><|transcribe|><|notimestamps|> Hello world<|endoftext|>");
    EXPECT_EQ(wrapper.decode(transcript, true), " Hello world");

    const std::string multilingual = " Ça va? 東京は晴れです。 Привет, мир! Tab\there,\nnew line.";
    EXPECT_EQ(wrapper.decode(wrapper.encode(multilingual, false)), multilingual);
}

// Long texts of a kind the patterns handle in linear time are always tokenized: the byte-level
// pattern is the system's own, and a tokenizer file's own split pattern gets limits that grow
// with the text.
TEST(RealTokenizerFiles, LongRunsOfBlanksAreTokenized) {
    const std::string text = std::string(500000, ' ') + "word";
    for (const char *name : {"whisper-small", "qwen3"}) {
        LOAD_OR_SKIP(tokenizer, name);
        auto ids = tokenizer->encode(text, false);
        EXPECT_EQ(tokenizer->decode(ids), text) << name;
    }
}

// Markup is full of "<", the first character of every special token of the speech engine's
// tokenizer: a megabyte of it, with one real token at its end, is tokenized like any other text.
TEST(RealTokenizerFiles, MarkupHeavyTextIsTokenized) {
    LOAD_OR_SKIP(whisper, "whisper-small");
    std::string text;
    while (text.size() < (1u << 20)) text += "a<b ";
    text += "<|en|>";
    auto ids = whisper->encode(text, false);
    EXPECT_EQ(ids.back(), 50259);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 50259), 1);
    EXPECT_EQ(whisper->decode(ids), text);
}

// The tokenizers' own reader of the tokenizer file builds the same tokenizer as the configuration
// values of the whole file do: every id's token, and the encodings of varied texts, for each form
// of vocabulary and merges. (The large Qwen-style file, slow to parse whole, has its merges as
// pairs, which the reader's own tests cover.)
TEST(RealTokenizerFiles, TheFileReaderBuildsWhatTheConfigurationBuilds) {
    const std::vector<std::string> texts = {
        "Hello world", " The quick brown fox, don't you think? 42 + 17 = 59.",
        "<div class=\"x\">a &amp; b</div>\n\tif (x) { return y; }",
        "Gr\u00fc\u00dfe aus K\u00f6ln \u2014 \u00abquoted\u00bb \u6771\u4eac\u306f\u6674\u308c",
        "\u0928\u092e\u0938\u094d\u0924\u0947 \U0001F44D\U0001F3FD caf\u00e9 cafe\u0301\r\n"};
    for (const char *name : {"bert-base-uncased", "llama2", "t5-legal-small", "whisper-small"}) {
        LOAD_OR_SKIP(read, name);
        auto parsed = loadThrough(fixture(name), LanguageModelConfigurationFromHub::TokenizerDataReading::parse);
        int id = 0;
        for (std::optional<std::string> token; (token = parsed->convertIdToToken(id)) || id < 1000; ++id)
            ASSERT_EQ(read->convertIdToToken(id), token) << name << " id " << id;
        EXPECT_EQ(read->convertIdToToken(id), std::nullopt) << name;
        for (const auto &text : texts) EXPECT_EQ(read->encode(text), parsed->encode(text)) << name << ": " << text;
    }
}

TEST(RealTokenizerFiles, OneTokenizerServesSeveralThreads) {
    LOAD_OR_SKIP(whisper, "whisper-small");
    const std::vector<std::string> texts = {" The quick brown fox.", " Ça va très bien, merci!", " 東京は晴れです。",
                                            " Numbers 1234 and symbols #@%."};
    std::vector<std::vector<int>> expected;
    for (const auto &text : texts) expected.push_back(whisper->encode(text, false));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                const auto &text = texts[(t + round) % texts.size()];
                auto ids = whisper->encode(text, false);
                if (ids != expected[(t + round) % texts.size()] || whisper->decode(ids) != text) ++mismatches;
            }
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
