/*
 * Checks the word-timing steps of the segment seeker: dynamic time warping over a float16
 * alignment matrix, limits on word duration, and clamping around sentence ends. It also checks
 * merging punctuation into neighbouring words, and the full addWordTimings pass from tokens to
 * attention frames to seconds. The helpers build half-precision matrices and word timings with a
 * default probability and default tokens, so each case states only its text and times.
 */
#include "FakeTokenizer.h"

#include "Murmelo/Decoding/Float16.h"
#include "Murmelo/Decoding/LanguageConstants.h"
#include "Murmelo/Decoding/SegmentSeeker.h"
#include "Murmelo/Engine/WhisperError.h"

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;
using platform::ml::MLMultiArray;
using platform::ml::MLMultiArrayDataType;

namespace {

std::vector<uint16_t> halves(std::initializer_list<float> values) {
    std::vector<uint16_t> out;
    // Stores the float16 bit pattern of each value, the form dynamicTimeWarping takes in the first
    // case table.
    for (float v : values) out.push_back(float16::fromFloat(v));
    return out;
}

WordTiming word(std::string text, float start, float end, float probability = 0.9f, std::vector<int64_t> tokens = {1}) {
    // Probability defaults to 0.9 and tokens to {1}; the tests check these only where they pass
    // their own values.
    return WordTiming{std::move(text), std::move(tokens), start, end, probability};
}

std::vector<std::string> texts(const std::vector<WordTiming> &words) {
    std::vector<std::string> out;
    for (const auto &w : words) out.push_back(w.word);
    return out;
}

} // namespace

TEST(WordTimestamps, DynamicTimeWarping) {
    struct Case {
        int64_t rows, columns;
        std::vector<uint16_t> matrix;
        std::vector<int64_t> text, time;
    };
    const Case cases[] = {
        {1, 1, halves({1}), {0}, {0}},
        {2, 2, halves({1, 0, 0, 1}), {0, 1, 1}, {0, 0, 1}},
        {3, 4, halves({1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), {0, 1, 1, 1, 2, 2}, {0, 0, 1, 2, 2, 3}},
    };
    for (const auto &c : cases) {
        // Every expected path starts at (0, 0), ends at (rows - 1, columns - 1) and moves one
        // index by one at each step, so it has rows + columns - 1 points.
        const auto path = SegmentSeeker::dynamicTimeWarping(c.matrix, c.rows, c.columns);
        EXPECT_EQ(path.textIndices, c.text);
        EXPECT_EQ(path.timeIndices, c.time);
    }
    MLMultiArray rank3({1, 2, 2}, MLMultiArrayDataType::float16);
    try {
        // A rank-3 shape is expected to throw segmentingFailed.
        SegmentSeeker::dynamicTimeWarping(rank3);
        ADD_FAILURE();
    } catch (const WhisperError &error) {
        EXPECT_EQ(error.errorCase(), WhisperError::Case::segmentingFailed);
        EXPECT_STREQ(error.what(), "Invalid alignment matrix shape");
    }
}

TEST(WordTimestamps, DurationLimitsAndSentenceEnds) {
    auto limits = SegmentSeeker::wordDurationLimits(
        {word("a", 0, 0.2f), word("b", 1, 1.4f), word("c", 2, 2.6f), word("d", 3, 3)});
    // The durations are 0.2, 0.4, 0.6 and 0; the median comes out at 0.4 and the maximum at twice
    // that.
    EXPECT_FLOAT_EQ(limits.median, 0.4f);
    EXPECT_FLOAT_EQ(limits.maximum, 0.8f);
    limits = SegmentSeeker::wordDurationLimits({word("a", 0, 1), word("b", 1, 2)});
    // Both durations are 1.0, but the median is capped at 0.7. The maximum stays twice the capped
    // median, 1.4.
    EXPECT_FLOAT_EQ(limits.median, 0.7f);
    EXPECT_FLOAT_EQ(limits.maximum, 1.4f);
    // No words give a median of 0.
    EXPECT_EQ(SegmentSeeker::wordDurationLimits({}).median, 0.0f);

    const auto clamped = SegmentSeeker::clampWordsAtSentenceEnds(
        {word(" Hello", 0, 0.3f), word(".", 0.3f, 2.0f), word(" Next", 2.0f, 4.0f), word(" .", 4, 6)}, 0.8f);
    // "." lasts 1.7 s, more than the 0.8 maximum, so its end becomes 0.3 + 0.8 = 1.1.
    EXPECT_FLOAT_EQ(clamped[1].end, 1.1f);
    // The word after a sentence end is cut from the front: 4.0 - 0.8 = 3.2.
    EXPECT_FLOAT_EQ(clamped[2].start, 3.2f);
    EXPECT_FLOAT_EQ(clamped[3].start, 4.0f); // " ." is no sentence-end mark
    EXPECT_FLOAT_EQ(clamped[3].end, 6.0f);
}

TEST(WordTimestamps, PunctuationMerges) {
    const auto prepend = Constants::prependPunctuations;
    const auto append = Constants::appendPunctuations;
    struct Case {
        const char *name;
        std::vector<WordTiming> words;
        std::vector<std::string> merged;
    };
    const Case cases[] = {
        {"opening mark", {word(" (", 0, 1), word("hello", 1, 2), word(" world", 2, 3)}, {" (hello", " world"}},
        {"closing mark", {word(" hello", 0, 1), word(",", 1, 2), word(" world", 2, 3)}, {" hello,", " world"}},
        {"two closing marks keep the word", {word(" hello", 0, 1), word(",", 1, 2), word(".", 2, 3)}, {" hello,."}},
        {"mark after a blank is dropped", {word(" hello ", 0, 1), word(",", 1, 2), word(" world", 2, 3)},
         {" hello ", " world"}},
        {"unmerged opening mark with a blank stays", {word(" hello", 0, 1), word(" (", 1, 2)}, {" hello", " ("}},
        {"a leading opening mark starts nothing", {word("(", 0, 1)}, {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(texts(SegmentSeeker::mergePunctuationWords(c.words, prepend, append)), c.merged) << c.name;
    }
    const auto merged = SegmentSeeker::mergePunctuationWords(
        {word(" (", 0, 1, 0.5f, {6}), word("hello", 1, 2, 0.8f, {7}), word(")", 2, 3, 0.3f, {8})}, prepend, append);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].word, " (hello)");
    // Merging joins the tokens in order: 6, 7, 8.
    EXPECT_EQ(merged[0].tokens, (std::vector<int64_t>{6, 7, 8}));
    // The merged word takes the start and probability of "hello", not those of its marks.
    EXPECT_EQ(merged[0].start, 1.0f);
    EXPECT_EQ(merged[0].probability, 0.8f);
}

TEST(WordTimestamps, AddWordTimingsOverAWindow) {
    const auto tokenizer = makeFakeTokenizer();
    SegmentSeeker seeker;
    // Tokens: <|0.00|> " Hello" " world" "." <|1.00|> | <|1.00|> " How" " are" " you" "?" <|2.00|> <|endoftext|>
    auto segmentOf = [](std::vector<int64_t> tokens, float start, float end) {
        TranscriptionSegment s;
        s.tokens = tokens;
        // Each token gets one log-probability entry.
        for (auto t : tokens) s.tokenLogProbs.push_back({{t, -0.05f}});
        s.start = start;
        s.end = end;
        return s;
    };
    std::vector<TranscriptionSegment> segments = {
        segmentOf({timeToken(0), 1, 2, 4, timeToken(1.0)}, 30.0f, 31.0f),
        segmentOf({timeToken(1.0), 9, 10, 11, 12, timeToken(2.0), 50257}, 31.0f, 32.0f),
    };
    // One-hot rows: token r attends to frame frames[r].
    const std::vector<int64_t> frames = {0, 5, 20, 30, 50, 50, 55, 65, 75, 85, 100, 100};
    MLMultiArray weights({1, 448, 1500}, MLMultiArrayDataType::float16);
    for (size_t r = 0; r < frames.size(); ++r) weights.setValue({0, int64_t(r), frames[r]}, 1.0);

    // The 30.0 argument is the offset added to every time.
    const auto timed = seeker.addWordTimings(segments, weights, *tokenizer, 480000, 480000, Constants::prependPunctuations,
                                             Constants::appendPunctuations, 30.0f, DecodingOptions{}, {});
    ASSERT_TRUE(timed.has_value());
    ASSERT_EQ(timed->size(), 2u);
    const auto &first = *(*timed)[0].words;
    const auto &second = *(*timed)[1].words;
    ASSERT_EQ(texts(first), (std::vector<std::string>{" Hello", " world."}));
    ASSERT_EQ(texts(second), (std::vector<std::string>{" How", " are", " you?"}));
    // A token spans from the previous token's frame to its own; a merged closing mark keeps the
    // times of the word before it.
    EXPECT_FLOAT_EQ(first[0].start, 30.0f);
    // The expected times work out at 0.02 s per frame plus 30 s: " Hello" spans frames 0 to 5, or
    // 30.0 to 30.1 s, and " world" spans frames 5 to 20, or 30.1 to 30.4 s.
    EXPECT_FLOAT_EQ(first[0].end, 30.1f);
    EXPECT_FLOAT_EQ(first[1].start, 30.1f);
    EXPECT_FLOAT_EQ(first[1].end, 30.4f);
    EXPECT_EQ(first[1].tokens, (std::vector<int64_t>{2, 4}));
    // " How" spans frames 50 to 55, or 31.0 to 31.1 s, and " you" spans frames 65 to 75, ending at
    // 31.5 s.
    EXPECT_FLOAT_EQ(second[0].start, 31.0f);
    EXPECT_FLOAT_EQ(second[0].end, 31.1f);
    EXPECT_FLOAT_EQ(second[2].end, 31.5f);
    EXPECT_FLOAT_EQ(first[0].probability, 0.95f);
    // Segment bounds follow their words.
    EXPECT_FLOAT_EQ((*timed)[0].start, 30.0f);
    EXPECT_FLOAT_EQ((*timed)[0].end, 30.4f);
    EXPECT_FLOAT_EQ((*timed)[1].end, 31.5f);
    // The segment text is carried over from the input segment unchanged.
    EXPECT_EQ((*timed)[1].text, segments[1].text);

    MLMultiArray scalar(std::vector<int64_t>{}, MLMultiArrayDataType::float16);
    try {
        // A weight array with no dimensions is rejected with its own message.
        seeker.addWordTimings(segments, scalar, *tokenizer, 0, 0, "", "", 0, DecodingOptions{}, {});
        ADD_FAILURE();
    } catch (const WhisperError &error) {
        EXPECT_STREQ(error.what(), "Invalid shape in alignmentWeights");
    }
    // Fewer weight rows than tokens is refused instead of read past the end.
    MLMultiArray tooFew({3, 1500}, MLMultiArrayDataType::float16);
    EXPECT_THROW(seeker.addWordTimings(segments, tooFew, *tokenizer, 0, 0, "", "", 0, DecodingOptions{}, {}), WhisperError);
}

TEST(WordTimestamps, SingleWordWindowsKeepTheirBounds) {
    const auto tokenizer = makeFakeTokenizer();
    TranscriptionSegment s;
    s.tokens = {1};
    s.tokenLogProbs = {{{1, -0.1f}}};
    s.start = 3;
    s.end = 4;
    MLMultiArray weights({1, 1500}, MLMultiArrayDataType::float16);
    const auto timed = SegmentSeeker().addWordTimings({s}, weights, *tokenizer, 0, 0, Constants::prependPunctuations,
                                                      Constants::appendPunctuations, 0, DecodingOptions{}, {});
    ASSERT_EQ(timed->size(), 1u);
    // The single token yields no timed word, and the segment keeps its given bounds, 3 to 4,
    // instead of taking bounds from words.
    EXPECT_TRUE((*timed)[0].words->empty());
    EXPECT_EQ((*timed)[0].start, 3.0f);
    EXPECT_EQ((*timed)[0].end, 4.0f);
}
