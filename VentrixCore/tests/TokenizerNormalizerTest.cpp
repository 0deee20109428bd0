/*
 * Checks the normalizers that makeNormalizer builds from JSON. The first test runs a table of
 * configuration, input and expected output through both normalize and the call operator, and the
 * two must agree. The second test checks that the factory gives null when the type is absent or
 * not a string, and that it throws TokenizerError of kind invalidTokenizerData with an exact
 * message for each fault.
 */
#include "VentrixCore/Tokenizers/Normalizer.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"
#include "VentrixCore/tests/TokenizerTestSupport.h"

#include <gtest/gtest.h>

using namespace ventrix;
using tokenizertest::config;

namespace {

// One table row: the JSON text given to config, the text to normalize, and the exact result
// expected.
struct NormalizerCase {
    const char *configuration;
    std::string input;
    std::string expected;
};

} // namespace

TEST(Normalizer, RewritesTextAsConfigured) {
    // Rows worth tracing: Bert pads each CJK character with a blank on both sides, so two
    // characters give " 中  文 "; Lowercase turns İ into i plus a combining dot and Σ into σ;
    // Precompiled ignores the charsmap value, and its rows show a zero-width space becoming a
    // blank and the bell being dropped; a Sequence skips the member without a type and runs the
    // rest in order, so "AB" gains "_" and then lowers to "_ab".
    const NormalizerCase cases[] = {
        // Bert: cleaning, lower-casing and accent removal by default; a CR LF pair is one blank.
        {R"({"type":"BertNormalizer"})", "H\u00e9llo\tWorld", "hello world"},
        {R"({"type":"Bert"})", "\u4e2d\u6587", " \u4e2d  \u6587 "},
        {R"({"type":"Bert"})", "a\r\nb", "a b"},
        {R"({"type":"Bert","lowercase":false})", "H\u00e9llo", "H\u00e9llo"},
        {R"({"type":"Bert","lowercase":false,"strip_accents":true})", "H\u00e9llo", "Hello"},
        {R"({"type":"Bert","clean_text":false,"handle_chinese_chars":false})", "A\tB", "a\tb"},
        // Control and format characters carry nothing a vocabulary holds.
        {R"({"type":"Bert"})", std::string("a\x01") + "b\u200Bc", "abc"},
        // Also a joiner that belongs to the letter before it on screen.
        {R"({"type":"Bert","lowercase":false})", "b\u200Dc\u0915\u094d\u200C", "bc\u0915\u094d"},
        {R"({"type":"StripAccents"})", "\uFB01 \u00e9", "fi \u00e9"},
        {R"({"type":"NFD"})", "\u00e9", "e\u0301"},
        {R"({"type":"NFC"})", "e\u0301", "\u00e9"},
        {R"({"type":"NFKD"})", "\uFB01\u00e9", "fie\u0301"},
        {R"({"type":"NFKC"})", "\uFF21\u2460", "A1"},
        {R"({"type":"Lowercase"})", "\u0130STANBUL \u00c9T\u00c9 \u03a3", "i\u0307stanbul \u00e9t\u00e9 \u03c3"},
        {R"({"type":"Precompiled","precompiled_charsmap":"ignored"})", "a\u200Bb\u0007c", "a bc"},
        {R"({"type":"Precompiled"})", "\uFF5Ea\uFF5E\uFF5Eb\uFF5E", "a\uFF5Eb"},
        {R"({"type":"Precompiled"})", "\uFF21", "A"},
        {R"({"type":"Strip"})", " \n a \t", "a"},
        {R"({"type":"Strip","strip_left":false})", " \n a \t", " \n a"},
        {R"({"type":"Replace","pattern":{"String":" "},"content":"\u2581"})", "a b", "a\u2581b"},
        {R"json({"type":"Replace","pattern":{"Regex":"(a)(b)"},"content":"$2$1"})json", "ab", "ba"},
        {R"({"type":"Replace","pattern":{"Other":"x"},"content":"y"})", "x", "x"},
        {R"({"type":"Prepend","prepend":"\u2581"})", "", "\u2581"},
        {R"({"type":"Sequence","normalizers":[]})", "Keep Me", "Keep Me"},
        {R"({"type":"Sequence","normalizers":[{"type":"Prepend","prepend":"_"},{"no":"type"},{"type":"Lowercase"}]})",
         "AB", "_ab"},
    };
    // ASSERT stops the loop at the first configuration for which the factory gives null, since the
    // rows after it would dereference nothing.
    for (const auto &c : cases) {
        auto normalizer = makeNormalizer(config(c.configuration));
        ASSERT_TRUE(normalizer) << c.configuration;
        EXPECT_EQ(normalizer->normalize(c.input), c.expected) << c.configuration;
        EXPECT_EQ((*normalizer)(c.input), c.expected);
    }
}

TEST(Normalizer, FactoryGivesNothingWithoutTypeAndFailsOnFaults) {
    // A missing configuration, a numeric type and an empty Config all give null rather than an
    // exception.
    EXPECT_EQ(makeNormalizer(std::nullopt), nullptr);
    EXPECT_EQ(makeNormalizer(config(R"({"type":3})")), nullptr);
    EXPECT_EQ(makeNormalizer(Config()), nullptr);

    const std::pair<const char *, const char *> faults[] = {
        {R"({"type":"Fancy"})", "Unsupported Normalizer type: Fancy"},
        {R"({"type":""})", "Unsupported Normalizer type: "},
        {R"({"type":"Sequence"})", "No normalizers in Sequence"},
        {R"({"type":"Replace","pattern":{"Regex":"(a"},"content":"b"})", "Cannot build regexp from (a"},
    };
    // A configuration that builds without throwing is reported; only TokenizerError is caught, so
    // any other exception fails the test.
    for (const auto &[configuration, message] : faults) {
        try {
            makeNormalizer(config(configuration));
            ADD_FAILURE() << configuration;
        } catch (const TokenizerError &error) {
            EXPECT_EQ(std::string(error.what()), message);
            EXPECT_EQ(error.kind(), TokenizerError::Kind::invalidTokenizerData);
        }
    }
}
