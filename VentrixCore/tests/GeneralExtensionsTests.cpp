/*
 * Runs table-driven checks of small helpers. They cover glob filtering of path lists, chunking and
 * de-duplication of vectors, trimming trailing characters, rounding floats to decimal places,
 * expanding paths to absolute ones, cutting text at a natural break, and cached system facts. Each
 * table row streams its input into the failure message, so a failing row names itself.
 */
#include "VentrixCore/Core/ArrayExtensions.h"
#include "VentrixCore/Core/FloatExtensions.h"
#include "VentrixCore/Core/GlobFilter.h"
#include "VentrixCore/Core/StringExtensions.h"
#include "VentrixCore/Core/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using Names = std::vector<std::string>;

// These cases show that `*` crosses slashes and matches names with a leading dot. Matching is
// case-sensitive unless a bracket class allows both cases. The input order and any duplicates are
// kept.
TEST(GlobFilterTest, StarsCrossSlashesAndOrderAndDuplicatesSurvive) {
    const Names names = {"config.json", "tiny/AudioEncoder.mlmodelc/weights/weight.bin", ".hidden.json",
                         "tiny/config.json", "config.json", "Config.json"};
    struct Case {
        const char *pattern;
        Names expected;
    };
    // "*.bin?" needs one more character after "bin", so it matches nothing.
    const Case cases[] = {
        {"*", names},
        {"tiny/*", {"tiny/AudioEncoder.mlmodelc/weights/weight.bin", "tiny/config.json"}},
        {"config.json", {"config.json", "config.json"}},
        {"*.json", {"config.json", ".hidden.json", "tiny/config.json", "config.json", "Config.json"}},
        {"[cC]onfig.json", {"config.json", "config.json", "Config.json"}},
        {"tiny/*/weights/*", {"tiny/AudioEncoder.mlmodelc/weights/weight.bin"}},
        {"*.bin?", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ventrix::GlobFilter::filter(names, c.pattern), c.expected) << c.pattern;
    }
    // An empty list gives an empty result even for "*".
    EXPECT_TRUE(ventrix::GlobFilter::filter({}, "*").empty());
}

TEST(ArrayExtensionsTest, ChunkedAndUniqued) {
    const std::vector<int> seven = {1, 2, 3, 4, 5, 6, 7};
    // Seven items in groups of 3 give two full groups and a final group holding only the 7th item.
    EXPECT_EQ(ventrix::chunked(seven, 3), (std::vector<std::vector<int>>{{1, 2, 3}, {4, 5, 6}, {7}}));
    EXPECT_EQ(ventrix::chunked(seven, 7).size(), 1u);
    // A size larger than the input gives one group holding everything.
    EXPECT_EQ(ventrix::chunked(seven, 10), (std::vector<std::vector<int>>{seven}));
    EXPECT_TRUE(ventrix::chunked(std::vector<int>{}, 3).empty());
    // A size of zero is rejected with invalid_argument.
    EXPECT_THROW(ventrix::chunked(seven, 0), std::invalid_argument);

    // Keeps the first occurrence of each value in input order: {3, 1, 3, 2, 1} gives {3, 1, 2}.
    EXPECT_EQ(ventrix::uniqued(std::vector<int>{3, 1, 3, 2, 1}), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(ventrix::uniqued(Names{"b", "a", "b"}), (Names{"b", "a"}));
}

TEST(StringExtensionsTest, TrimmingTrailing) {
    struct Case {
        const char *text, *character;
        int maxCount;
        const char *expected;
    };
    // maxCount caps the number of removals; zero or a negative count removes nothing, and a count
    // above what is there removes all of it.
    const Case cases[] = {
        {"path///", "/", 1, "path//"},
        {"path///", "/", 0, "path///"},
        {"path///", "/", -3, "path///"},
        {"////", "/", 10, ""},
        {"path", "/", 1, "path"},
        {"", "/", 1, ""},
        {"text   ", " ", 2, "text "},
        {"cafe\u0301", "\u00e9", 1, "caf"}, // canonically equivalent character
        {"cafe\u0301", "e", 1, "cafe\u0301"},
    };
    // The accented rows show that comparison uses canonical equivalence. "e" followed by a
    // combining acute matches the composed é, so one removal strips both code points. A plain "e"
    // does not match that ending.
    for (const Case &c : cases) {
        EXPECT_EQ(ventrix::trimmingTrailing(c.text, c.character, c.maxCount), c.expected) << c.text;
    }
}

// These are exact float comparisons. Halves round away from zero, and negative places round to
// tens or hundreds: 1234.5 at -2 gives 1200, and 1250 gives 1300.
TEST(FloatExtensionsTest, RoundedToPlaces) {
    EXPECT_EQ(ventrix::roundedToPlaces(2.5f, 0), 3.0f);
    EXPECT_EQ(ventrix::roundedToPlaces(-2.5f, 0), -3.0f);
    EXPECT_EQ(ventrix::roundedToPlaces(0.125f, 2), 0.13f);
    EXPECT_EQ(ventrix::roundedToPlaces(1.23456f, 3), 1.235f);
    EXPECT_EQ(ventrix::roundedToPlaces(1234.5f, -2), 1200.0f);
    EXPECT_EQ(ventrix::roundedToPlaces(1250.0f, -2), 1300.0f);
}

TEST(StringExtensionsTest, ExpandingToAbsolutePath) {
    // The test needs HOME set to build its expected paths.
    const char *home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(ventrix::expandingToAbsolutePath("~/Models/tiny"), std::string(home) + "/Models/tiny");
    EXPECT_EQ(ventrix::expandingToAbsolutePath("~"), std::string(home));
    EXPECT_EQ(ventrix::expandingToAbsolutePath("/abs/path"), "/abs/path");
    // A relative path is joined to the current directory.
    EXPECT_EQ(ventrix::expandingToAbsolutePath("rel/path"), (std::filesystem::current_path() / "rel/path").string());
    // Nothing but the tilde is expanded: no command substitution, no variables, no globbing.
    EXPECT_EQ(ventrix::expandingToAbsolutePath("~/$(echo hi)/$HOME/*"), std::string(home) + "/$(echo hi)/$HOME/*");
    EXPECT_EQ(ventrix::expandingToAbsolutePath("/tmp/`id`"), "/tmp/`id`");
}

namespace {

// Counts whitespace-separated tokens. It is passed to prefixAtNaturalBreak as the measure that the
// minimum applies to.
std::size_t wordCount(const std::string &text) {
    std::istringstream stream(text);
    std::size_t count = 0;
    for (std::string word; stream >> word;) {
        ++count;
    }
    return count;
}

} // namespace

TEST(StringExtensionsTest, PrefixAtNaturalBreak) {
    struct Case {
        long minimum;
        const char *text;
        std::optional<std::string> expected;
    };
    // From these rows: outer whitespace is trimmed, and a closing quote after a period stays with
    // the prefix. A newline also ends a prefix. The result is nullopt for empty text or a minimum
    // that no prefix reaches.
    const std::vector<Case> cases = {
        {1, "One two. Three four. Five six", "One two. Three four."},
        {3, "One two. Three four. Five six", "One two. Three four."},
        {1, "  One two. Three four!  ", "One two. Three four!"},
        {1, "He said \"stop.\" ", "He said \"stop.\""},
        {1, "one, two three", "one,"},
        {2, "one, two three", "one, two"},
        {3, "one, two three", std::nullopt},
        {10, "One two. Three four.", std::nullopt},
        {0, "A b. C d", "A b."},
        {-1, "x, y", "x,"},
        {1, "First line\nsecond", "First line"},
        {1, "Only line\n", "Only line"},
        {1, "", std::nullopt},
    };
    // The minimum is a long, and the rows include zero and negative values.
    for (const Case &c : cases) {
        EXPECT_EQ(ventrix::prefixAtNaturalBreak(c.minimum, wordCount, c.text), c.expected)
            << "minimum " << c.minimum << ": " << c.text;
    }
}

TEST(SystemInfoTest, ReadsThisMachineOnceAndUnknownNamesAreEmpty) {
    const std::string &threads = ventrix::SystemInfo::cpuThreadCount();
    ASSERT_FALSE(threads.empty());
    EXPECT_GE(std::stoi(threads), 1);
    // The same address on a second call shows that the value is read once and then cached.
    EXPECT_EQ(&ventrix::SystemInfo::cpuThreadCount(), &threads) << "cached";
    // An unknown name gives an empty string instead of an error.
    EXPECT_EQ(ventrix::SystemInfo::sysctlString("kern.unknown"), "");
    // The other facts depend on the machine (a container may have no DMI data); reading them must
    // simply not fail.
    (void)ventrix::SystemInfo::hardwareModel();
    (void)ventrix::SystemInfo::cpuBrandString();
    (void)ventrix::SystemInfo::cpuVendor();
    (void)ventrix::SystemInfo::cpuFamily();
    (void)ventrix::SystemInfo::cpuCoreCount();
}
