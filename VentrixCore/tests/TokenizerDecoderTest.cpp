/*
 * Checks the decoders that makeDecoder builds from JSON configurations. Each expectation builds a
 * fresh decoder through the local decode helper, runs a token list through it and compares the
 * resulting list, so nothing carries over between expectations. The last test checks that the
 * factory gives null for an absent configuration or a non-string type, and throws TokenizerError
 * with an exact message for each faulty configuration.
 */
#include "VentrixCore/Tokenizers/Decoder.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"
#include "VentrixCore/tests/TokenizerTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ventrix;
using tokenizertest::config;
using ::testing::ElementsAre;

namespace {

// Throws when the factory gives null, so a configuration without a decoder fails the test at this
// call instead of being dereferenced; addedTokens is handed to the factory as given.
Decoder::Tokens decode(const char *configuration, const Decoder::Tokens &tokens,
                       std::optional<std::set<std::string>> addedTokens = std::nullopt) {
    auto decoder = makeDecoder(config(configuration), addedTokens);
    if (!decoder) throw std::runtime_error("no decoder");
    return decoder->decode(tokens);
}

} // namespace

TEST(Decoder, ByteLevel) {
    EXPECT_THAT(decode(R"({"type":"ByteLevel"})", {"Hello", "\u0120world"}), ElementsAre("Hello world"));
    // The added token stays its own element and splits the output around it, so the text after it
    // starts a new string that begins with the decoded space.
    EXPECT_THAT(decode(R"({"type":"ByteLevel"})", {"Hi", "<|endoftext|>", "\u0120there"},
                       std::set<std::string>{"<|endoftext|>"}),
                ElementsAre("Hi", "<|endoftext|>", " there"));
    // Only the first byte of "é" (C3): the character cannot be formed and becomes U+FFFD.
    EXPECT_THAT(decode(R"({"type":"ByteLevel"})", {"a\u00c3"}), ElementsAre("a\uFFFD"));
    // The two bytes of é sit in different tokens yet form one character, so bytes are gathered
    // across token boundaries before they are read as UTF-8.
    EXPECT_THAT(decode(R"({"type":"ByteLevel"})", {"\u00c3", "\u00a9"}), ElementsAre("\u00e9"));
    // Inside a sequence the byte-level decoder has no added tokens.
    EXPECT_THAT(decode(R"({"type":"Sequence","decoders":[{"type":"ByteLevel"}]})", {"<|x|>", "\u0120a"},
                       std::set<std::string>{"<|x|>"}),
                ElementsAre("<|x|> a"));
    // Characters outside the byte alphabet are kept as they are.
    EXPECT_THAT(decode(R"({"type":"ByteLevel"})", {"\u4e2d\u0120"}), ElementsAre("\u4e2d "));
}

TEST(Decoder, ByteFallbackFuseStripReplace) {
    // Three byte tokens form one U+2581 in a single element, while the ordinary token after them
    // stays a separate element.
    EXPECT_THAT(decode(R"({"type":"ByteFallback"})", {"<0xE2>", "<0x96>", "<0x81>", "a"}), ElementsAre("\u2581", "a"));
    // Only two-digit hex forms are converted: a single digit, non-hex digits or a sign leave the
    // token as text, while <0x41> becomes A.
    EXPECT_THAT(decode(R"({"type":"ByteFallback"})", {"<0x4>", "<0xZZ>", "<0x-1>", "<0x41>"}),
                ElementsAre("<0x4>", "<0xZZ>", "<0x-1>", "A"));
    // A byte run that ends before its character is complete becomes one U+FFFD.
    EXPECT_THAT(decode(R"({"type":"ByteFallback"})", {"<0xC3>", "b"}), ElementsAre("\uFFFD", "b"));
    // Fuse gives one empty string even for no tokens, unlike WordPiece, which gives an empty list.
    EXPECT_THAT(decode(R"({"type":"Fuse"})", {}), ElementsAre(""));
    EXPECT_THAT(decode(R"({"type":"Fuse"})", {"a", "b"}), ElementsAre("ab"));
    // Start 1 removes at most one leading blank per token and stop 0 removes none at the end, so "
    // a" keeps one blank and the empty token stays empty.
    EXPECT_THAT(decode(R"({"type":"Strip","content":" ","start":1,"stop":0})", {"  a", " b ", ""}),
                ElementsAre(" a", "b ", ""));
    // A stop count larger than the run, 5 against three x, removes the whole run without error.
    EXPECT_THAT(decode(R"({"type":"Strip","content":"x","start":0,"stop":5})", {"axxx"}), ElementsAre("a"));
    EXPECT_THAT(decode(R"({"type":"Replace","pattern":{"String":"\u2581"},"content":" "})", {"\u2581a\u2581b"}),
                ElementsAre(" a b"));
    // The regex runs on each token separately, and $1 inserts the captured digit.
    EXPECT_THAT(decode(R"json({"type":"Replace","pattern":{"Regex":"(\\d)"},"content":"<$1>"})json", {"a1", "2"}),
                ElementsAre("a<1>", "<2>"));
    // Without content, the matched text is left as it was.
    EXPECT_THAT(decode(R"({"type":"Replace","pattern":{"String":"x"}})", {"x"}), ElementsAre("x"));
}

TEST(Decoder, MetaspaceAndWordPiece) {
    // Without a replacement, "_" becomes a space while U+2581 passes through unchanged.
    EXPECT_THAT(decode(R"({"type":"Metaspace"})", {"_a", "\u2581b"}), ElementsAre(" a", "\u2581b"));
    // With add_prefix_space, only the first token loses its leading space.
    EXPECT_THAT(decode(R"({"type":"Metaspace","replacement":"\u2581","add_prefix_space":true})",
                       {"\u2581Hello", "\u2581world"}),
                ElementsAre("Hello", " world"));
    // Prefixed pieces lose "##" and attach to the piece before them; every other token except the
    // first gains a leading space.
    EXPECT_THAT(decode(R"({"type":"WordPiece","prefix":"##"})", {"un", "##want", "##ed", "runn", "##ing"}),
                ElementsAre("un", "want", "ed", " runn", "ing"));
    EXPECT_THAT(decode(R"({"type":"WordPiece","prefix":"##"})", {"a", ".", "n't"}), ElementsAre("a", " .", " n't"));
    // With cleanup, "." and "n't" attach without a space, while ordinary words still get one.
    EXPECT_THAT(decode(R"({"type":"WordPiece","prefix":"##","cleanup":true})", {"a", ".", "n't", "do", "not"}),
                ElementsAre("a", ".", "n't", " do", " not"));
    EXPECT_THAT(decode(R"({"type":"WordPiece","prefix":"##"})", {}), ElementsAre());
}

TEST(Decoder, FactoryFaults) {
    // An absent configuration and a non-string type give null rather than throwing.
    EXPECT_EQ(makeDecoder(std::nullopt), nullptr);
    EXPECT_EQ(makeDecoder(config(R"({"type":[]})")), nullptr);
    const std::pair<const char *, const char *> faults[] = {
        {R"({"type":"Fancy"})", "Unsupported Decoder type: Fancy"},
        {R"({"type":""})", "Unsupported Decoder type: "},
        {R"({"type":"Sequence"})", "No decoders in Sequence"},
        {R"({"type":"WordPiece"})", "Missing `prefix` configuration for WordPieceDecoder."},
        {R"({"type":"Strip","start":1,"stop":0})", "Incorrect StripDecoder configuration: can't parse `content`."},
        {R"({"type":"Strip","content":" ","stop":0})", "Incorrect StripDecoder configuration: can't parse `start`."},
        {R"({"type":"Strip","content":" ","start":1,"stop":"0"})",
         "Incorrect StripDecoder configuration: can't parse `stop`."},
        {R"({"type":"Replace","pattern":{"Regex":"["},"content":""})", "Cannot build regexp from ["},
    };
    // A configuration that builds without throwing is reported by name; any exception other than
    // TokenizerError escapes and fails the test.
    for (const auto &[configuration, message] : faults) {
        try {
            makeDecoder(config(configuration));
            ADD_FAILURE() << configuration;
        } catch (const TokenizerError &error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}
