#include "VentrixCore/Tokenizers/BuiltInPattern.h"
#include "VentrixCore/Tokenizers/ByteLevelAlphabet.h"
#include "VentrixCore/Tokenizers/PreTokenizer.h"
#include "VentrixCore/Tokenizers/TextSplitting.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"
#include "VentrixCore/Tokenizers/Utf8Text.h"
#include "VentrixCore/tests/TokenizerTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ventrix;
using tokenizertest::config;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::vector<std::string> pieces(const char *configuration, const std::string &text,
                                PreTokenizerOptions options = {}) {
    auto preTokenizer = makePreTokenizer(config(configuration));
    if (!preTokenizer) throw std::runtime_error("no pre-tokenizer");
    return preTokenizer->preTokenize(text, options);
}

} // namespace

TEST(ByteLevelAlphabet, MapsEveryByteToOnePrintableCharacter) {
    const auto &map = ByteLevelAlphabet::byteToCharacter();
    EXPECT_EQ(map[' '], "\u0120");
    EXPECT_EQ(map['\n'], "\u010A");
    EXPECT_EQ(map['A'], "A");
    EXPECT_EQ(map[0], "\u0100");
    EXPECT_EQ(map[173], "\u0143");
    EXPECT_EQ(map[255], "\u00FF");
    for (int b = 0; b < 256; ++b) {
        std::size_t offset = 0;
        std::string_view text = map[b];
        char32_t c = U'\0';
        // decode the one character
        c = static_cast<unsigned char>(text[0]) < 0x80 ? static_cast<unsigned char>(text[0])
                                                       : ((text[0] & 0x1F) << 6) | (text[1] & 0x3F);
        (void)offset;
        EXPECT_EQ(ByteLevelAlphabet::byteOfCharacter(c), b);
    }
    EXPECT_EQ(ByteLevelAlphabet::byteOfCharacter(U'\u0144'), -1);
}

TEST(PreTokenizer, ByteLevel) {
    EXPECT_THAT(pieces(R"({"type":"ByteLevel"})", "Hello world"), ElementsAre("Hello", "\u0120world"));
    EXPECT_THAT(pieces(R"({"type":"ByteLevel","add_prefix_space":true})", "Hello world"),
                ElementsAre("\u0120Hello", "\u0120world"));
    EXPECT_THAT(pieces(R"({"type":"ByteLevel"})", ""), IsEmpty());
    EXPECT_THAT(pieces(R"({"type":"ByteLevel","use_regex":false,"add_prefix_space":true})", ""),
                ElementsAre("\u0120"));
    EXPECT_THAT(pieces(R"({"type":"ByteLevel"})", "\u00e9"), ElementsAre("\u00c3\u00a9"));
    // Contractions, numbers, punctuation runs and trailing white space, as the pattern cuts them.
    EXPECT_THAT(pieces(R"({"type":"ByteLevel"})", "I'll pay 42$!  now  "),
                ElementsAre("I", "'ll", "\u0120pay", "\u012042", "$!", "\u0120", "\u0120now", "\u0120\u0120"));
    // A combining mark after a letter is cut off by the pattern: positions are scalars there, and
    // the UTF-8 bytes of the mark arrive intact.
    EXPECT_THAT(pieces(R"({"type":"ByteLevel"})", "e\u0301x"), ElementsAre("e", "\u00cc\u0123", "x"));
}

TEST(PreTokenizer, RegexPieceMembers) {
    EXPECT_THAT(pieces(R"({"type":"Whitespace"})", "   "), IsEmpty());
    EXPECT_THAT(pieces(R"({"type":"WhitespaceSplit"})", " a\tb\nc "), ElementsAre("a", "b", "c"));
    EXPECT_THAT(pieces(R"({"type":"BertPreTokenizer"})", "Hey, you!!"), ElementsAre("Hey", ",", "you", "!", "!"));
    EXPECT_THAT(pieces(R"({"type":"Punctuation"})", "Hey, you!!"), ElementsAre("Hey", ",", " you", "!!"));
    EXPECT_THAT(pieces(R"({"type":"BertPreTokenizer"})", "a$b+c~d"),
                ElementsAre("a", "$", "b", "+", "c", "~", "d"));
    EXPECT_THAT(pieces(R"({"type":"Digits"})", "abc123"), ElementsAre("abc", "123"));
    EXPECT_THAT(pieces(R"({"type":"Digits","individual_digits":true})", "abc123"),
                ElementsAre("abc", "1", "2", "3"));
}

TEST(PreTokenizer, Split) {
    EXPECT_THAT(pieces(R"({"type":"Split","pattern":{"String":"-"}})", "a--b"), ElementsAre("a", "-", "-", "b"));
    EXPECT_THAT(pieces(R"({"type":"Split","pattern":{"String":"-"},"invert":true})", "a--b"), ElementsAre("a", "b"));
    EXPECT_THAT(pieces(R"({"type":"Split","pattern":{"Regex":"\\d+"},"invert":true})", "a12b3"),
                ElementsAre("a", "12", "b", "3"));
    EXPECT_THAT(pieces(R"({"type":"Split"})", "as is"), ElementsAre("as is"));
    // A pattern that can match the empty string still makes progress and yields no empty pieces.
    EXPECT_THAT(pieces(R"({"type":"Split","pattern":{"Regex":"x*"}})", "axxb"), ElementsAre("a", "xx", "b"));
}

TEST(PreTokenizer, Metaspace) {
    const char *first = R"({"type":"Metaspace","replacement":"\u2581","add_prefix_space":true,"prepend_scheme":"first"})";
    EXPECT_THAT(pieces(first, "Hello world", {PreTokenizerOption::firstSection}),
                ElementsAre("\u2581Hello", "\u2581world"));
    EXPECT_THAT(pieces(first, "Hello world"), ElementsAre("Hello", "\u2581world"));
    EXPECT_THAT(pieces(first, "\u2581Hi", {PreTokenizerOption::firstSection}), ElementsAre("\u2581Hi"));
    const char *never = R"({"type":"Metaspace","replacement":"\u2581","add_prefix_space":true,"prepend_scheme":"never"})";
    EXPECT_THAT(pieces(never, ""), IsEmpty());
    const char *always = R"({"type":"Metaspace","replacement":"\u2581","add_prefix_space":true})";
    EXPECT_THAT(pieces(always, ""), ElementsAre("\u2581"));
    EXPECT_THAT(pieces(always, "a  b"), ElementsAre("\u2581a", "\u2581", "\u2581b"));
    // Without a configured replacement the blank stands for itself.
    EXPECT_THAT(pieces(R"({"type":"Metaspace"})", "a b"), ElementsAre("a", " b"));
}

TEST(PreTokenizer, SequenceAndFactory) {
    EXPECT_THAT(pieces(R"({"type":"Sequence","pretokenizers":[]})", "a b"), ElementsAre("a b"));
    EXPECT_THAT(pieces(R"({"type":"Sequence","pretokenizers":[{"type":"WhitespaceSplit"},{"x":1},{"type":"ByteLevel","use_regex":false}]})",
                       "a b"),
                ElementsAre("a", "b"));
    EXPECT_EQ(makePreTokenizer(std::nullopt), nullptr);
    EXPECT_EQ(makePreTokenizer(config(R"({"type":null})")), nullptr);
    const std::pair<const char *, const char *> faults[] = {
        {R"({"type":"Fancy"})", "Unsupported PreTokenizer type: Fancy"},
        {R"({"type":"Sequence","pretokenizers":{}})", "No pretokenizers in Sequence"},
    };
    for (const auto &[configuration, message] : faults) {
        try {
            makePreTokenizer(config(configuration));
            ADD_FAILURE() << configuration;
        } catch (const TokenizerError &error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

TEST(TextSplitting, SplitsOnCapturedGroups) {
    auto pattern = RegularExpression::compile("\\s*(<a>)|(<bb>)\\s*");
    ASSERT_TRUE(pattern);
    EXPECT_THAT(TextSplitting::splitOnCaptureRegex("x  <a>y<bb>   z", *pattern), ElementsAre("x", "<a>", "y", "<bb>", "z"));
    EXPECT_THAT(TextSplitting::splitOnCaptureRegex("plain", *pattern), ElementsAre("plain"));
    EXPECT_THAT(TextSplitting::splitWithSeparatorMode("_a_b", TextSplitting::literalMatchRanges("_a_b", "_")),
                ElementsAre("_a", "_b"));
    EXPECT_THAT(TextSplitting::splitWithSeparatorMode("a_b", TextSplitting::literalMatchRanges("a_b", "_")),
                ElementsAre("a", "_b"));
}

TEST(RegularExpression, MatchPositionsAreUTF8Offsets) {
    auto pattern = RegularExpression::compile("\\p{L}+");
    ASSERT_TRUE(pattern);
    // "ü" is two UTF-8 bytes and one UTF-16 unit; "𝔘" is four bytes and two units.
    auto ranges = pattern->matchRanges("ü 𝔘x 1 é");
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].begin, 0u);
    EXPECT_EQ(ranges[0].end, 2u);
    EXPECT_EQ(ranges[1].begin, 3u);
    EXPECT_EQ(ranges[1].end, 8u);
    EXPECT_EQ(ranges[2].begin, 11u);
    EXPECT_EQ(ranges[2].end, 13u);
    // Each search starts afresh on the rest of the text, so an anchor holds at every restart.
    auto anchored = RegularExpression::compile("^a");
    EXPECT_EQ(anchored->matchRanges("aaa").size(), 3u);
    EXPECT_EQ(anchored->allMatches("aaa").size(), 1u);
}

TEST(RegularExpression, RunawayPatternFailsInsteadOfHanging) {
    auto pattern = RegularExpression::compile("(a+)+b");
    ASSERT_TRUE(pattern);
    std::string text(40, 'a');
    text += "c";
    auto started = std::chrono::steady_clock::now();
    try {
        pattern->matchRanges(text);
        ADD_FAILURE() << "no time-out";
    } catch (const TokenizerError &error) {
        EXPECT_EQ(error.kind(), TokenizerError::Kind::patternTimedOut);
        EXPECT_NE(std::string(error.what()).find("(a+)+b"), std::string::npos);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(RegularExpression::compile("(unclosed"));
}

TEST(RegularExpression, LimitsGrowWithTheText) {
    // The engine keeps a few words per blank it may give back before the look-ahead: a run of a
    // million blanks needs far more than any fixed allowance, and is still one match.
    auto pattern = RegularExpression::compile("\\s+(?!\\S)|\\s+");
    ASSERT_TRUE(pattern);
    const std::string text = std::string(1 << 20, ' ') + "x";
    auto ranges = pattern->matchRanges(text);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].end, (1u << 20) - 1);
    EXPECT_EQ(ranges[1].begin, ranges[0].end);
}

TEST(RegularExpression, PatternSlowAtEveryPositionRunsOutOfItsBudget) {
    // Each search looks ahead over the whole rest of the text and then matches one letter: every
    // single search is short, but all of them together take quadratic time.
    auto pattern = RegularExpression::compile("a(?=[^z]*z)|a");
    ASSERT_TRUE(pattern);
    std::string text(60000, 'a');
    auto started = std::chrono::steady_clock::now();
    try {
        pattern->matchRanges(text);
        ADD_FAILURE() << "no time-out";
    } catch (const TokenizerError &error) {
        EXPECT_EQ(error.kind(), TokenizerError::Kind::patternTimedOut);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

namespace {

/// Every assigned code point once (and a sample of the planes with nothing but unassigned and
/// private-use code points), each followed by a neighbour of another class in turn, so that a code
/// point classed differently by a scanner than by the engine changes where some match ends.
std::string everyCodePointAmongNeighbours() {
    static const std::string neighbours[] = {" ", "a", "1", ",", "'s", "\u00b2", "  ", "\u0301", "\r\n", "x'"};
    std::string text;
    std::size_t turn = 0;
    for (char32_t c = 0; c <= 0x10FFFF; c += (c >= 0x40000 && c < 0xE0000) || c >= 0xF0000 ? 97 : 1) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        Utf8Text::append(text, c);
        text += neighbours[turn++ % std::size(neighbours)];
    }
    // Bytes that are not UTF-8 read as replacement characters in both.
    text += "a\xC3 \xFF\xFEz\xE2\x82";
    return text;
}

} // namespace

TEST(BuiltInPattern, GivesTheMatchesOfItsRegularExpression) {
    const std::string text = everyCodePointAmongNeighbours();
    const std::string samples[] = {
        "", " ", "I'll pay 42$!  now  ", "don't 'Tis ''s 's'", "a  \t\n b\u00a0\u3000c \u2028", "  x", "x  ",
        "\u0661\u0662 \u2162\u00bd abc123def", "\U0001F44D\U0001F3FD \U0001F468\u200D\U0001F469!", "e\u0301 \u0301x",
    };
    for (auto kind : {BuiltInPattern::Kind::byteLevel, BuiltInPattern::Kind::punctuation,
                      BuiltInPattern::Kind::digitRuns, BuiltInPattern::Kind::singleDigits,
                      BuiltInPattern::Kind::nonSpaceRuns, BuiltInPattern::Kind::bertWords}) {
        BuiltInPattern scanner(kind);
        auto engine = RegularExpression::compileTrusted(scanner.source());
        ASSERT_TRUE(engine) << scanner.source();
        auto same = [&](const std::string &input) {
            auto expected = engine->matchRanges(input);
            auto found = scanner.matchRanges(input);
            ASSERT_EQ(found.size(), expected.size()) << scanner.source();
            for (std::size_t i = 0; i < found.size(); ++i) {
                ASSERT_EQ(found[i].begin, expected[i].begin) << scanner.source() << " match " << i;
                ASSERT_EQ(found[i].end, expected[i].end) << scanner.source() << " match " << i;
            }
        };
        for (const auto &sample : samples) same(sample);
        same(text);
    }
}
