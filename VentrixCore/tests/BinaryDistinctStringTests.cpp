/*
 * Checks that BinaryDistinctString keys compare, hash and order by their UTF-16 code units, never
 * by canonical equivalence, while its character operations (count, characters, prefix and suffix,
 * replacing) treat a base letter and its combining marks as one character and slice counts Unicode
 * scalars. The shared constants pair a precomposed é with its decomposed spelling so several tests
 * can show the two stay distinct keys. Further tests cover invalid UTF-8, the merge helpers over
 * maps keyed by the type, and how BinaryDistinctCharacter describes its units.
 */
#include "VentrixCore/Core/BinaryDistinctString.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

using ventrix::BinaryDistinctCharacter;
using ventrix::BinaryDistinctString;

namespace {

const BinaryDistinctString precomposed("\u00e9");        // é as one unit
const BinaryDistinctString decomposed("e\u0301");        // e + combining acute
// U+1F600 lies above U+FFFF, so UTF-16 stores it as a surrogate pair: two units but one character.
const BinaryDistinctString grinning("\U0001F600");       // one character, two units
// Five characters in five units, because é is precomposed; the offset and slice tests index into
// it.
const BinaryDistinctString hello("h\u00e9llo");

} // namespace

TEST(BinaryDistinctStringTest, KeysDifferByCodeUnitsNotByCanonicalEquivalence) {
    EXPECT_NE(precomposed, decomposed);
    EXPECT_LT(decomposed, precomposed) << "0x0065 sorts before 0x00E9";
    EXPECT_EQ(precomposed.value(), std::u16string(u"\u00e9"));
    EXPECT_EQ(decomposed.value().size(), 2u);

    // Both spellings stay separate entries, so hashing and equality do not normalise; a freshly
    // built decomposed key finds its own value 2.
    std::unordered_map<BinaryDistinctString, int> vocabulary{{precomposed, 1}, {decomposed, 2}};
    EXPECT_EQ(vocabulary.size(), 2u);
    EXPECT_EQ(vocabulary.at(BinaryDistinctString("e\u0301")), 2);
}

TEST(BinaryDistinctStringTest, OrderingIsByUnsignedCodeUnits) {
    // A character above U+FFFF starts with a unit in 0xD800-0xDBFF, below U+E000.
    EXPECT_LT(grinning, BinaryDistinctString("\ue000"));
    // A proper prefix sorts first, and at the first differing unit that unit decides, whatever the
    // lengths.
    EXPECT_LT(BinaryDistinctString("a"), BinaryDistinctString("ab"));
    EXPECT_LT(BinaryDistinctString("ab"), BinaryDistinctString("b"));
    BinaryDistinctString a("same");
    BinaryDistinctString b("same");
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(a > b);
    EXPECT_TRUE(a <= b && a >= b);
}

TEST(BinaryDistinctStringTest, CountsCharactersAndIteratesThem) {
    BinaryDistinctString empty;
    EXPECT_EQ(empty.count(), 0u);
    EXPECT_EQ(empty.string(), "");
    EXPECT_TRUE(empty.characters().empty());
    // The empty string is both a prefix and a suffix of any string.
    EXPECT_TRUE(hello.hasPrefix(empty));
    EXPECT_TRUE(hello.hasSuffix(empty));

    EXPECT_EQ(grinning.value().size(), 2u);
    EXPECT_EQ(grinning.count(), 1u);
    auto characters = grinning.characters();
    ASSERT_EQ(characters.size(), 1u);
    EXPECT_EQ(characters[0].bytes(), std::u16string(u"\U0001F600"));

    BinaryDistinctString mixed("ae\u0301\U0001F600z");
    // The units are a, e, U+0301, a surrogate pair and z, six in all, but only four characters.
    EXPECT_EQ(mixed.count(), 4u);
    auto pieces = mixed.characters();
    // Joining the characters back gives the same string, so splitting loses no unit.
    EXPECT_EQ(BinaryDistinctString(pieces), mixed);
    EXPECT_EQ(pieces[1].bytes().size(), 2u) << "a base letter and its combining mark are one character";
}

TEST(BinaryDistinctStringTest, PrefixSuffixConcatenationAndCase) {
    EXPECT_TRUE(hello.hasPrefix("h\u00e9"));
    EXPECT_FALSE(hello.hasPrefix("he\u0301"));
    EXPECT_TRUE(hello.hasSuffix("llo"));
    EXPECT_FALSE(BinaryDistinctString("lo").hasSuffix(hello));
    EXPECT_EQ(BinaryDistinctString("ab") + BinaryDistinctString("c"), BinaryDistinctString("abc"));
    // Lowercasing can lengthen a string: U+0130 becomes "i" plus the combining dot U+0307.
    EXPECT_EQ(BinaryDistinctString("\u00c9COLE \u0130").lowercased(), BinaryDistinctString("\u00e9cole i\u0307"));
}

TEST(BinaryDistinctStringTest, ReplacingOccurrencesMatchesWholeCharactersCanonically) {
    struct Case {
        const char *text, *target, *replacement, *expected;
    };
    const Case cases[] = {
        {"a b  c", " ", "\u2581", "a\u2581b\u2581\u2581c"},
        {"aaa", "aa", "b", "ba"},
        {"caf\u00e9", "e\u0301", "E", "cafE"},  // canonically equivalent target
        {"cafe\u0301", "e", "E", "cafe\u0301"}, // "e" is only part of the last character
        {"none", "x", "y", "none"},
        {"", "x", "y", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BinaryDistinctString(c.text).replacingOccurrences(c.target, c.replacement),
                  BinaryDistinctString(c.expected))
            << c.text;
    }
}

TEST(BinaryDistinctStringTest, OffsetIndexStaysWithinTheCharacters) {
    // An offset may reach one past the last character (5 for the five characters of hello); 6 or a
    // negative offset throws.
    EXPECT_EQ(hello.offsetIndex(0, static_cast<std::int64_t>(hello.count())), 5);
    EXPECT_THROW(hello.offsetIndex(0, 6), std::out_of_range);
    EXPECT_THROW(hello.offsetIndex(0, -1), std::out_of_range);
    try {
        hello.offsetIndex(5, 1);
    } catch (const std::out_of_range &error) {
        EXPECT_STREQ(error.what(), "Index out of bounds");
    }
    // Start 2 plus 3 gives 5, which is past a limit of 4 and so yields nullopt; the limit itself
    // is allowed, so a limit of 5 yields 5.
    EXPECT_EQ(hello.offsetIndexLimited(2, 3, 4), std::nullopt);
    EXPECT_EQ(hello.offsetIndexLimited(2, 3, 5), 5);
}

TEST(BinaryDistinctStringTest, SlicesCountScalars) {
    // Scalars 1 and 2 of "héllo" are é and l, two units.
    BinaryDistinctString middle = hello.slice(1, 3);
    EXPECT_EQ(middle, BinaryDistinctString("\u00e9l"));
    EXPECT_EQ(middle.value().size(), 2u);
    EXPECT_EQ(hello.sliceFrom(3), BinaryDistinctString("lo"));
    EXPECT_EQ(hello.slice(2, 2), BinaryDistinctString());
    EXPECT_EQ(hello.slice(0, 0), BinaryDistinctString());
    EXPECT_EQ(hello.sliceFrom(5), BinaryDistinctString());

    // "e" + U+0301 + "x": three scalars but two characters. Every range up to the scalar count
    // is valid; bounding by the character count would wrongly reject the upper end 3.
    BinaryDistinctString combining("e\u0301x");
    EXPECT_EQ(combining.count(), 2u);
    // Slicing from scalar 1 splits the character e + U+0301 and keeps only the mark, which shows
    // that slice indexes scalars.
    EXPECT_EQ(combining.slice(1, 3), BinaryDistinctString("\u0301x"));
    EXPECT_EQ(combining.slice(0, 3), combining);
    EXPECT_EQ(grinning.slice(0, 1), grinning) << "a scalar above U+FFFF spans two units";

    // Bounds are the scalar count (3): an upper end of 4, a negative start or a start past the end
    // all throw.
    EXPECT_THROW(combining.slice(0, 4), std::out_of_range);
    EXPECT_THROW(combining.slice(-1, 1), std::out_of_range);
    EXPECT_THROW(combining.slice(2, 1), std::out_of_range);
    EXPECT_THROW(combining.sliceFrom(4), std::out_of_range);
    EXPECT_THROW(combining.sliceFrom(-1), std::out_of_range);
}

TEST(BinaryDistinctStringTest, InvalidUtf8BecomesReplacementCharacters) {
    // Two adjacent literals keep the escape \xff from absorbing the following b; the 0xFF byte
    // becomes a single U+FFFD.
    BinaryDistinctString broken(std::string("a\xff" "b"));
    EXPECT_EQ(broken.value(), std::u16string(u"a\ufffdb"));
}

TEST(BinaryDistinctStringTest, MergeLetsTheStrategyDecideSharedKeys) {
    std::unordered_map<BinaryDistinctString, int> present{{"a", 1}, {"b", 2}};
    std::unordered_map<BinaryDistinctString, int> incoming{{"b", 20}, {"c", 30}};
    auto keepIncoming = [](int, int next) { return next; };
    auto keepPresent = [](int current, int) { return current; };

    // merging returns a new map and calls the strategy with (present value, incoming value) for
    // shared keys only.
    auto merged = ventrix::merging(present, incoming, keepIncoming);
    EXPECT_EQ(merged, (std::unordered_map<BinaryDistinctString, int>{{"a", 1}, {"b", 20}, {"c", 30}}));
    EXPECT_EQ(present.at("b"), 2) << "merging leaves the receiver unchanged";

    std::unordered_map<std::string, int> textKeys{{"b", 200}, {"d", 4}};
    // merge changes the receiver in place and takes std::string keys; keepPresent keeps b at 2 and
    // only d is added.
    ventrix::merge(present, textKeys, keepPresent);
    EXPECT_EQ(present, (std::unordered_map<BinaryDistinctString, int>{{"a", 1}, {"b", 2}, {"d", 4}}));
}

TEST(BinaryDistinctCharacterTest, DescriptionListsTheUnits) {
    // Each UTF-16 unit is listed in uppercase hex without zero padding, and a surrogate pair gives
    // two entries.
    EXPECT_EQ(BinaryDistinctCharacter("A").description(), R"(BinaryDistinctCharacter('A', bytes: ["0x41"]))");
    EXPECT_EQ(BinaryDistinctCharacter("\u20ac").description(),
              "BinaryDistinctCharacter('\u20ac', bytes: [\"0x20AC\"])");
    EXPECT_EQ(BinaryDistinctCharacter("\U0001F600").description(),
              "BinaryDistinctCharacter('\U0001F600', bytes: [\"0xD83D\", \"0xDE00\"])");
    // A character built from UTF-8 equals one built from the same UTF-16 units.
    EXPECT_EQ(BinaryDistinctCharacter("x"), BinaryDistinctCharacter(std::u16string(u"x")));
}
