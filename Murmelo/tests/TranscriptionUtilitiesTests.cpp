/*
 * Tests the helpers around transcription results: merging results and their timings, word prefix
 * and suffix matching, moving and formatting segments, text normalization, seek clip preparation,
 * and collecting successes from outcomes. The local helpers build results, segments and word lists
 * that fill only the fields each check needs. Each word timing spans 0 to 1 s and has the
 * probability the caller chooses.
 */
#include "Murmelo/Engine/OptionalSuccesses.h"
#include "Murmelo/Engine/SeekClips.h"
#include "Murmelo/Engine/TextNormalization.h"
#include "Murmelo/Engine/TranscriptionUtilities.h"
#include "Murmelo/Engine/WhisperError.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace murmelo;

namespace {

TranscriptionSegment segment(int64_t id, float start, float end, std::string text) {
    TranscriptionSegment s;
    s.id = id;
    s.start = start;
    s.end = end;
    s.text = std::move(text);
    return s;
}

std::shared_ptr<TranscriptionResult> result(std::string text, std::vector<TranscriptionSegment> segments,
                                            std::string language, TranscriptionTimings timings = {}) {
    return std::make_shared<TranscriptionResult>(std::move(text), std::move(segments), std::move(language), timings);
}

std::vector<WordTiming> words(std::initializer_list<const char *> texts, float probability = 1) {
    std::vector<WordTiming> list;
    for (const char *text : texts) list.push_back({text, {}, 0, 1, probability});
    return list;
}

} // namespace

TEST(TranscriptionUtilities, MergesTextSegmentsAndLanguage) {
    const auto a = result("A text", {segment(0, 0, 1, "a0"), segment(1, 1, 2, "a1")}, "de");
    const auto b = result("B text", {segment(0, 0, 1, "b0"), segment(1, 1, 2, "b1")}, "fr");
    a->setSeekTime(3.0f);
    // The null entry is skipped. Segment ids are renumbered in order across the results, while
    // their times are left as they were.
    const auto merged = TranscriptionUtilities::mergeTranscriptionResults({a, nullptr, b});
    EXPECT_EQ(merged->text(), "A text  B text");
    std::vector<std::pair<int64_t, std::string>> ids;
    for (const auto &s : merged->segments()) ids.emplace_back(s.id, s.text);
    EXPECT_EQ(ids, (std::vector<std::pair<int64_t, std::string>>{{0, "a0"}, {1, "a1"}, {2, "b0"}, {3, "b1"}}));
    EXPECT_EQ(merged->segments()[2].start, 0.0f); // times are not moved
    // The merged language is the first result's, and the seek time is not carried over.
    EXPECT_EQ(merged->language(), "de");
    EXPECT_FALSE(merged->seekTime());

    const auto confirmed = TranscriptionUtilities::mergeTranscriptionResults({a, b}, words({"Hello", " world"}));
    // With confirmed words the merged text is their concatenation, which replaces the results' own
    // texts.
    EXPECT_EQ(confirmed->text(), "Hello world");

    const auto empty = TranscriptionUtilities::mergeTranscriptionResults({});
    EXPECT_EQ(empty->text(), "");
    EXPECT_TRUE(empty->segments().empty());
    // Merging nothing gives empty text and segments and language en. Its start, first-token and
    // audio-length timings are 0 rather than their defaults.
    EXPECT_EQ(empty->language(), "en");
    EXPECT_EQ(nlohmann::json(empty->timings()), nlohmann::json(TranscriptionTimings{
                                                     .pipelineStart = 0, .firstTokenTime = 0, .inputAudioSeconds = 0}));
}

TEST(TranscriptionUtilities, MergesTimingsPerField) {
    TranscriptionTimings first;
    first.pipelineStart = 10;
    first.firstTokenTime = 11;
    first.fullPipeline = 5;
    first.modelLoading = 1.5;
    first.audioLoading = 1.5;
    first.encoderSpecializationTime = 4;
    first.totalDecodingWindows = 2;
    TranscriptionTimings second = first;
    second.pipelineStart = 12;
    second.firstTokenTime = 12.5;
    second.fullPipeline = 4;
    second.modelLoading = 2.0;
    second.audioLoading = 2.0;
    const auto merged = TranscriptionUtilities::mergeTranscriptionResults(
                            {result("", {}, "en", first), result("", {}, "en", second)})
                            ->timings();
    // Start and first-token times take the earliest value. The full pipeline spans from the
    // earliest start 10 to the latest end 12 + 4 = 16. modelLoading takes the larger value, while
    // audioLoading takes the sum.
    EXPECT_EQ(merged.pipelineStart, 10);
    EXPECT_EQ(merged.firstTokenTime, 11);
    EXPECT_EQ(merged.fullPipeline, 6); // min(9, 16 - 10)
    EXPECT_EQ(merged.modelLoading, 2.0);
    EXPECT_EQ(merged.audioLoading, 3.5);
    // encoderSpecializationTime becomes 0 although both inputs hold 4. Window counts add up, and
    // so do the two default 0.001 audio lengths.
    EXPECT_EQ(merged.encoderSpecializationTime, 0);
    EXPECT_EQ(merged.totalDecodingWindows, 4);
    EXPECT_DOUBLE_EQ(merged.inputAudioSeconds, 0.002);
    // Back-to-back runs: the sum is the shorter figure.
    second.pipelineStart = 100;
    // Starting at 100, the span runs from 10 to 104, 94 s, so the 9 s sum is the smaller figure.
    EXPECT_EQ(TranscriptionUtilities::mergeTimings({first, second}).fullPipeline, 9);
}

TEST(TranscriptionUtilities, CommonWordPrefixAfterNormalizing) {
    const auto first = words({"Hello,", "world"});
    const auto second = words({"hello", "World!", "again"}, 0.5f);
    // Words are compared after normalizing, so "Hello," matches "hello". The prefix keeps the
    // second list's entries with their own spelling and probability.
    const auto prefix = TranscriptionUtilities::findLongestCommonPrefix(first, second);
    ASSERT_EQ(prefix.size(), 2u);
    EXPECT_EQ(prefix[1].word, "World!");
    EXPECT_EQ(prefix[1].probability, 0.5f);
    // The suffix is what follows the common prefix in the second list.
    EXPECT_EQ(TranscriptionUtilities::findLongestDifferentSuffix(first, second), words({"again"}, 0.5f));
    const auto other = words({"Goodbye", "world"});
    EXPECT_TRUE(TranscriptionUtilities::findLongestCommonPrefix(other, second).empty());
    // With no common first word the prefix is empty, and the whole second list is the suffix.
    EXPECT_EQ(TranscriptionUtilities::findLongestDifferentSuffix(other, second), second);
}

TEST(TranscriptionUtilities, MovesAndFormatsSegments) {
    auto s = segment(4, 1, 2.5f, " Hi");
    s.words = words({" Hi"});
    // A 1.5 s shift adds 1.5 to the start, end and word times and sets seek to 1.5 × 16000 = 24000
    // samples. The id stays the same.
    const auto bySeconds = TranscriptionUtilities::updateSegmentTimings(s, 1.5f);
    EXPECT_EQ(bySeconds.seek, 24000);
    EXPECT_EQ(bySeconds.start, 2.5f);
    EXPECT_EQ(bySeconds.end, 4.0f);
    EXPECT_EQ(bySeconds.words->front().start, 1.5f);
    EXPECT_EQ(bySeconds.id, 4);
    // An offset of 8000 samples is 0.5 s, so start 1 becomes 1.5 and word end 1 becomes 1.5. The
    // seek is the sample count itself.
    const auto bySamples = TranscriptionUtilities::updateSegmentTimings(s, int64_t{8000});
    EXPECT_EQ(bySamples.seek, 8000);
    EXPECT_EQ(bySamples.start, 1.5f);
    EXPECT_EQ(bySamples.words->front().end, 1.5f);
    auto bare = segment(0, 0, 1, "x");
    EXPECT_FALSE(TranscriptionUtilities::updateSegmentTimings(bare, 2.0f).words);
    // A segment without words stays without them, and a NaN offset leaves seek at 0.
    EXPECT_EQ(TranscriptionUtilities::updateSegmentTimings(bare, std::nanf("")).seek, 0);

    // With timestamps, the line is the time range, one space, then the text with its own leading
    // space.
    EXPECT_EQ(TranscriptionUtilities::formatSegments({s}, true), std::vector<std::string>{"[1.00 --> 2.50]  Hi"});
    EXPECT_EQ(TranscriptionUtilities::formatSegments({s}, false), std::vector<std::string>{" Hi"});
    EXPECT_TRUE(TranscriptionUtilities::formatSegments({}, true).empty());
}

TEST(TextNormalization, NormalizesAndTrims) {
    const std::pair<const char *, const char *> cases[] = {
        {"Well-known, RIGHT?!", "well known right"}, {"   ", ""},           {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
        {"a  --  b\n", "a b"},                       {"\xC2\xBFQu\xC3\xA9?", "qu\xC3\xA9"},
    };
    // Punctuation and dashes turn into spaces, runs of space collapse, the ends are trimmed, and
    // letters are lowercased.
    for (const auto &[text, expected] : cases) EXPECT_EQ(normalized(text), expected) << text;
    // Only marker characters at the ends are removed. A | inside the text is kept, and a string
    // made only of markers becomes empty.
    EXPECT_EQ(trimmingSpecialTokenCharacters("<|en|>"), "en");
    EXPECT_EQ(trimmingSpecialTokenCharacters("|><a|b>|"), "a|b");
    EXPECT_EQ(trimmingSpecialTokenCharacters("<||>"), "");
}

TEST(SeekClips, ClipsFromTimestamps) {
    struct Case {
        std::vector<float> timestamps;
        std::vector<SeekClip> clips;
    };
    // Timestamps form start/end pairs, converted at 16000 samples per second and rounded: 0.00003
    // s is 0.48 samples and gives 0, while 0.00004 s is 0.64 and gives 1. A lone start runs to the
    // end of the 480000 samples, and values outside the audio are clamped to it.
    const Case cases[] = {
        {{}, {{0, 480000}}},
        {{1.0f}, {{16000, 480000}}},
        {{1.0f, 2.5f, 4.0f}, {{16000, 40000}, {64000, 480000}}},
        {{0.00003f}, {{0, 480000}}},
        {{0.00004f, 1.0f}, {{1, 16000}}},
        {{2.0f, 1.0f}, {}},                 // reversed: nothing to cut
        {{-1.0f, 1.0f, 20.0f, 40.0f}, {{0, 16000}, {320000, 480000}}}, // clamped to the audio
        {{40.0f}, {}},                      // starts after the end
    };
    for (const auto &c : cases) {
        DecodingOptions options;
        options.clipTimestamps = c.timestamps;
        EXPECT_EQ(prepareSeekClips(options, 480000), c.clips) << ::testing::PrintToString(c.timestamps);
    }
    DecodingOptions bad;
    bad.clipTimestamps = {std::numeric_limits<float>::infinity()};
    // A non-finite timestamp is rejected with a WhisperError instead of producing a clip.
    EXPECT_THROW(prepareSeekClips(bad, 480000), WhisperError);
}

TEST(OptionalSuccesses, KeepsOrderAndDropsErrors) {
    const std::vector<Outcome<int>> outcomes{1, std::make_exception_ptr(std::runtime_error("x")), 3};
    // Each failed outcome becomes nullopt in its own place, so positions line up with the input.
    EXPECT_EQ(optionalSuccesses(outcomes), (std::vector<std::optional<int>>{1, std::nullopt, 3}));
}
