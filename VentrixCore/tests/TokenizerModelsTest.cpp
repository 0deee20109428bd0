#include "VentrixCore/Tokenizers/BPETokenizer.h"
#include "VentrixCore/Tokenizers/BertTokenizer.h"
#include "VentrixCore/Tokenizers/TokenLattice.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"
#include "VentrixCore/Tokenizers/UnigramTokenizer.h"
#include "VentrixCore/tests/TokenizerTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ventrix;
using tokenizertest::config;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::shared_ptr<BPETokenizer> bpe(const std::string &model, const std::string &tokenizerConfig = "{}",
                                  const std::unordered_map<std::string, int> &added = {}) {
    return BPETokenizer::make(config(tokenizerConfig), config(R"({"model":)" + model + "}"), added);
}

template <typename Call> std::string failureOf(Call &&call) {
    try {
        call();
    } catch (const TokenizerError &error) {
        return error.what();
    }
    return "no failure";
}

const std::string smallVocab = R"({"a":0,"b":1,"c":2,"ab":3,"bc":4,"abc":5,"<unk>":6,"<0xC3>":7,"<0xA9>":8})";

} // namespace

TEST(BPETokenizer, MergesLowestRankFirst) {
    auto ordered = bpe(R"({"vocab":)" + smallVocab + R"(,"merges":["a b","ab c"]})");
    EXPECT_EQ(ordered->bpe("abc"), "abc");
    EXPECT_THAT(ordered->tokenize("abc"), ElementsAre("abc"));
    auto reversed = bpe(R"({"vocab":)" + smallVocab + R"(,"merges":[["b","c"],["a","b"]]})");
    EXPECT_EQ(reversed->bpe("abc"), "a bc");
    EXPECT_EQ(reversed->bpe("c"), "c");
    // Two blanks in a row give an empty second symbol, which never matches.
    auto emptyPart = bpe(R"({"vocab":)" + smallVocab + R"(,"merges":["a  b"]})");
    EXPECT_EQ(emptyPart->bpe("ab"), "a b");
}

TEST(BPETokenizer, MergesEveryOccurrenceOfARoundBeforeNewPairs) {
    // The round of (a, b) merges both occurrences before the lower-ranked pair (ab, a) it formed
    // is considered, so the result is two "ab" symbols, not "aba" and "b".
    auto model = bpe(R"({"vocab":{"a":0,"b":1,"ab":2,"aba":3,"abab":4},"merges":["ab a","a b"]})");
    EXPECT_EQ(model->bpe("abab"), "ab ab");
    auto repeated = bpe(R"({"vocab":{"a":0,"aa":1},"merges":["a a"]})");
    EXPECT_EQ(repeated->bpe("aaaaa"), "aa aa a");
}

TEST(BPETokenizer, UnknownPiecesBecomeByteTokens) {
    auto model = bpe(R"({"vocab":)" + smallVocab + R"(,"merges":[]})", R"({"unk_token":{"content":"<unk>"}})");
    EXPECT_EQ(model->unknownToken(), "<unk>");
    EXPECT_EQ(model->unknownTokenId(), 6);
    EXPECT_THAT(model->tokenize("\u00e9"), ElementsAre("<0xC3>", "<0xA9>"));
    // A piece that maps to the unknown id is written as bytes too.
    auto unknownC = bpe(R"({"vocab":)" + smallVocab + R"(,"merges":[]})", R"({"unk_token":"c"})");
    EXPECT_THAT(unknownC->tokenize("ac"), ElementsAre("a", "<0x63>"));
    EXPECT_EQ(model->convertTokenToId("zzz"), 6);
    EXPECT_EQ(model->convertIdToToken(3), "ab");
    EXPECT_EQ(model->convertIdToToken(99), std::nullopt);
    EXPECT_THAT(model->tokenize(""), IsEmpty());

    auto plain = bpe(R"({"vocab":)" + smallVocab + R"(,"merges":[]})", R"({"unk_token":"<unk>","eos_token":{"content":"c"},"bos_token":"a","fuse_unk":true})");
    EXPECT_EQ(plain->unknownTokenId(), 6);
    EXPECT_EQ(plain->eosToken(), "c");
    EXPECT_EQ(plain->eosTokenId(), 2);
    EXPECT_EQ(plain->bosTokenId(), 0);
    EXPECT_TRUE(plain->fuseUnknownTokens());
    auto none = bpe(R"({"vocab":)" + smallVocab + R"(,"merges":[]})");
    EXPECT_EQ(none->unknownTokenId(), std::nullopt);
    EXPECT_EQ(none->convertTokenToId("zzz"), std::nullopt);
    EXPECT_FALSE(none->fuseUnknownTokens());
}

TEST(BPETokenizer, AddedTokensAndFaults) {
    auto model = bpe(R"({"vocab":)" + smallVocab + R"(,"merges":[]})", "{}", {{"abc", 40}, {"<new>", 41}});
    EXPECT_EQ(model->convertTokenToId("abc"), 40);
    EXPECT_EQ(model->convertTokenToId("<new>"), 41);
    EXPECT_EQ(failureOf([] { bpe(R"({"vocab":{}})"); }), "BPETokenizer requires merges");
    EXPECT_EQ(failureOf([] { bpe(R"({"merges":[]})"); }), "Vocabulary file is missing from the tokenizer configuration.");
    EXPECT_EQ(failureOf([] { bpe(R"({"vocab":{},"merges":["abc"]})"); }),
              "The vocabulary file is malformed or corrupted.");
    // Elements of another form take no rank; vocabulary entries that are not integers are skipped.
    auto lenient = bpe(R"({"vocab":{"a":0,"b":"x","ab":2},"merges":[5,"a b"]})");
    EXPECT_EQ(lenient->bpe("ab"), "ab");
    EXPECT_EQ(lenient->convertTokenToId("b"), std::nullopt);
}

TEST(BPETokenizer, CharactersAreCodePoints) {
    // A combining mark is a symbol of its own: it merges like any other, and a mark outside the
    // vocabulary falls back to its own bytes, not those of the letter it sits on.
    auto merged =
        bpe(R"({"vocab":{"e":0,"\u0301":1,"x":2,"e\u0301":3,"e\u0301x":4},"merges":["e \u0301","e\u0301 x"]})");
    EXPECT_THAT(merged->tokenize("e\u0301x"), ElementsAre("e\u0301x"));
    auto separate = bpe(R"({"vocab":{"e":0,"\u0301":1,"x":2},"merges":[]})");
    EXPECT_THAT(separate->tokenize("e\u0301x"), ElementsAre("e", "\u0301", "x"));
    auto withoutMark = bpe(R"({"vocab":{"e":0,"x":2},"merges":[]})");
    EXPECT_THAT(withoutMark->tokenize("e\u0301x"), ElementsAre("e", "<0xCC>", "<0x81>", "x"));
    EXPECT_THAT(withoutMark->tokenize("\r\n"), ElementsAre("<0x0D>", "<0x0A>"));
}

namespace {

std::shared_ptr<BertTokenizer> wordPiece(const std::string &tokenizerConfig = "{}") {
    static const std::string data = R"({"model":{"vocab":{"[UNK]":0,"[CLS]":1,"un":2,"##aff":3,"##able":4,
        "hello":5,"world":6,",":7,"$":8,"e":9,"a":10,"\u4e2d":11,"x":12,"##x":13,"[SEP]":14,"caf\u00e9":15,
        "Hello":16}},"added_tokens":[{"id":20,"content":"<extra>"}]})";
    return BertTokenizer::make(config(tokenizerConfig), config(data), {{"<added>", 21}});
}

} // namespace

TEST(BertTokenizer, WordPieces) {
    auto model = wordPiece();
    EXPECT_THAT(model->tokenize("unaffable"), ElementsAre("un", "##aff", "##able"));
    EXPECT_THAT(model->tokenize("Hello, world$"), ElementsAre("hello", ",", "world", "$"));
    EXPECT_THAT(model->tokenize("[CLS] hello"), ElementsAre("[CLS]", "hello"));
    // A word whose second half has no piece is one unknown token.
    EXPECT_THAT(model->tokenize("unaffzz"), ElementsAre("[UNK]"));
    EXPECT_THAT(model->tokenize(std::string(100, 'x')).size(), 100u);
    EXPECT_THAT(model->tokenize(std::string(101, 'x')), ElementsAre("[UNK]"));
    // Accented capitals lose their accent and case; line breaks do not separate words.
    EXPECT_THAT(model->tokenize("\u00c9"), ElementsAre("e"));
    EXPECT_THAT(model->tokenize("a\nb"), ElementsAre("[UNK]"));
    EXPECT_THAT(model->tokenize("a\u4e2da"), ElementsAre("a", "\u4e2d", "a"));
    EXPECT_THAT(model->tokenize("a\u3000a\ta"), ElementsAre("a", "a", "a"));
    EXPECT_EQ(model->convertTokenToId("nothing"), 0);
    EXPECT_EQ(model->convertTokenToId("<extra>"), 20);
    EXPECT_EQ(model->convertTokenToId("<added>"), 21);
    // Vocabulary texts compare by canonical equivalence.
    EXPECT_EQ(model->convertTokenToId("cafe\u0301"), 15);
    EXPECT_EQ(model->unknownToken(), "[UNK]");
    EXPECT_EQ(model->unknownTokenId(), 0);

    auto cased = wordPiece(R"({"do_lower_case":false,"handle_chinese_chars":false,"eos_token":"[SEP]","bos_token":{"content":"[CLS]"}})");
    EXPECT_THAT(cased->tokenize("Hello"), ElementsAre("Hello"));
    EXPECT_THAT(cased->tokenize("a\u4e2da"), ElementsAre("[UNK]"));
    EXPECT_EQ(cased->eosTokenId(), 14);
    EXPECT_EQ(cased->bosToken(), std::nullopt);

    auto noUnknown = BertTokenizer::make(config("{}"), config(R"({"model":{"vocab":{"a":1}}})"), {});
    EXPECT_EQ(noUnknown->convertTokenToId("b"), std::nullopt);
    EXPECT_EQ(failureOf([] { BertTokenizer::make(config("{}"), config(R"({"model":{}})"), {}); }),
              "Vocabulary file is missing from the tokenizer configuration.");
}

namespace {

std::shared_ptr<UnigramTokenizer> unigram(const std::string &vocab, const std::string &extra = R"(,"unk_id":0)",
                                          const std::string &tokenizerConfig = "{}") {
    return UnigramTokenizer::make(config(tokenizerConfig), config(R"({"model":{"vocab":)" + vocab + extra + "}}"), {});
}

} // namespace

TEST(UnigramTokenizer, BestPathAndUnknownCharacters) {
    auto model = unigram(R"([["\u2581",-1.0],["a",-2.0],["b",-3.0],["ab",-4.0]])");
    EXPECT_THAT(model->tokenize("ab"), ElementsAre("ab"));
    auto split = unigram(R"([["\u2581",-1.0],["a",-2.0],["b",-3.0],["ab",-6]])");
    EXPECT_THAT(split->tokenize("ab"), ElementsAre("a", "b"));
    // Equal totals: the piece that starts earliest (the longer one) wins.
    auto tie = unigram(R"([["<unk>",0],["a",-2.0],["b",-2.0],["ab",-4.0]])");
    EXPECT_THAT(tie->tokenize("ab"), ElementsAre("ab"));
    // Characters no piece starts with are unknown; a run of them is one token with all their text.
    EXPECT_THAT(model->tokenize("xya"), ElementsAre("xy", "a"));
    EXPECT_THAT(model->tokenize("axbyz"), ElementsAre("a", "x", "b", "yz"));
    // Code points, not what the screen shows as one character: the mark is a piece of its own.
    auto marks = unigram(R"([["<unk>",0],["a",-1.0],["\u0301",-1.0]])");
    EXPECT_THAT(marks->tokenize("a\u0301"), ElementsAre("a", "\u0301"));
    EXPECT_EQ(model->convertTokenToId("x"), 0);
    EXPECT_THAT(model->tokenize(""), IsEmpty());
    EXPECT_EQ(model->convertIdToToken(3), "ab");
    EXPECT_EQ(model->convertIdToToken(4), std::nullopt);
    EXPECT_EQ(model->bosToken(), " ");
    EXPECT_EQ(model->bosTokenId(), std::nullopt);
    EXPECT_TRUE(model->fuseUnknownTokens());
    EXPECT_FLOAT_EQ(model->minScore(), -4.0f);
    EXPECT_FLOAT_EQ(model->unknownPiece().score, -14.0f);
    EXPECT_EQ(model->unknownToken(), "\u2581");

    auto high = unigram(R"([[" ",1000.0],["</s>",1200]])", R"(,"unk_id":1)", R"({"eos_token":"</s>"})");
    EXPECT_FLOAT_EQ(high->minScore(), 999.0f);
    EXPECT_FLOAT_EQ(high->unknownPiece().score, 989.0f);
    EXPECT_EQ(high->bosTokenId(), 0);
    EXPECT_EQ(high->eosTokenId(), 1);
}

TEST(UnigramTokenizer, ConstructionFaults) {
    EXPECT_EQ(failureOf([] { unigram("{}"); }), "Vocabulary file is missing from the tokenizer configuration.");
    const std::string malformed = "The vocabulary file is malformed or corrupted.";
    EXPECT_EQ(failureOf([] { unigram(R"([["a","-1"]])"); }), malformed);
    EXPECT_EQ(failureOf([] { unigram(R"([["a"]])"); }), malformed);
    EXPECT_EQ(failureOf([] { unigram(R"([5])"); }), malformed);
    EXPECT_EQ(failureOf([] { unigram(R"([["a",-1]])", ""); }), malformed);
    EXPECT_EQ(failureOf([] { unigram(R"([["a",-1]])", R"(,"unk_id":3)"); }), malformed);
    EXPECT_EQ(failureOf([] { unigram(R"([["a",-1],["a",-2]])"); }), "Duplicate values for key: 'a'");
    // Elements between the text and the score are ignored.
    auto model = unigram(R"([["a","ignored",-1]])");
    EXPECT_THAT(model->tokenize("a"), ElementsAre("a"));
}
