/*
 * Tests SpeakerSegment built from transcribed words, from frames and from times. It covers its
 * plain and debug descriptions, frame conversion at the edges of float, and the JSON round trip of
 * SpeakerWordTiming.
 */
#include "diarization/Results/SpeakerSegment.h"

#include <gtest/gtest.h>

#include <regex>

using namespace voxtrel;

namespace {
// Sets only word, start and end on the timing and pairs it with the given speaker.
SpeakerWordTiming spoken(std::string text, float start, float end, SpeakerInfo speaker) {
    murmelo::WordTiming w;
    w.word = std::move(text);
    w.start = start;
    w.end = end;
    return {w, std::move(speaker)};
}
} // namespace

TEST(SpeakerSegment, FromTranscription) {
    const auto none = SpeakerSegment::fromTranscription({}, {}, 10.0f);
    // With no words the speaker is noMatch and both times are zero.
    EXPECT_EQ(none.speaker(), SpeakerInfo::noMatch());
    EXPECT_FLOAT_EQ(none.startTime(), 0.0f);
    EXPECT_FLOAT_EQ(none.endTime(), 0.0f);

    const auto mixed = SpeakerSegment::fromTranscription(
        {}, {spoken(" a", 1.0f, 2.0f, SpeakerInfo::multiple({0, 1})), spoken(" b", 0.5f, 3.0f, SpeakerInfo::speaker(1))},
        10.0f);
    // Words with different speakers give noMatch. The span runs from the earliest start to the
    // latest end, even though the words are out of order.
    EXPECT_EQ(mixed.speaker(), SpeakerInfo::noMatch());
    EXPECT_FLOAT_EQ(mixed.startTime(), 0.5f);
    EXPECT_FLOAT_EQ(mixed.endTime(), 3.0f);
}

TEST(SpeakerSegment, DescriptionsUseTheWordsAndKeepTheText) {
    const SpeakerSegment segment(SpeakerInfo::speaker(1), 0.0f, 9.0f, 10.0f, std::nullopt,
                                 {spoken(" 100%", 3.2f, 4.0f, SpeakerInfo::speaker(1)),
                                  spoken(" sure\t", 4.1f, 5.75f, SpeakerInfo::speaker(1))});
    // The time span comes from the words (3.20-5.75), not from the segment's 0-9 s. Word text is
    // trimmed, so " sure\t" becomes "sure", and "%" passes through unchanged.
    EXPECT_EQ(segment.description(), "Speaker 1 [3.20-5.75s]: 100% sure");
    // The debug form prefixes an uppercase version-4 UUID, and each segment gets a distinct id.
    EXPECT_TRUE(std::regex_match(segment.debugDescription(),
                                 std::regex("Segment [0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12} "
                                            "-- Speaker 1 \\[3\\.20-5\\.75s\\]: 100% sure")));
    const SpeakerSegment other(SpeakerInfo::speaker(1), 0.0f, 9.0f, 10.0f);
    EXPECT_FALSE(other.id() == segment.id());
    // Without words, the segment's own times are used and the text is empty.
    EXPECT_EQ(other.description(), "Speaker 1 [0.00-9.00s]: ");
}

TEST(SpeakerSegment, FramesAreKeptWhenKnown) {
    const auto fromFrames = SpeakerSegment::fromFrames(SpeakerInfo::speaker(0), 7, 13, 3.0f);
    EXPECT_EQ(fromFrames.startFrame(), 7);
    EXPECT_EQ(fromFrames.endFrame(), 13);
    const SpeakerSegment fromTimes(SpeakerInfo::speaker(0), 2.5f, 4.0f, 3.0f);
    // At 3 frames per second, 2.5 s is 7.5 frames and becomes 7, and 4.0 s becomes 12, not the 13
    // a frame-based segment would keep.
    EXPECT_EQ(fromTimes.startFrame(), 7);
    EXPECT_EQ(fromTimes.endFrame(), 12);
    // Infinity saturates to the int64 maximum and NaN maps to 0.
    EXPECT_EQ(framesOf(std::numeric_limits<float>::infinity(), 1.0f), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(framesOf(std::nanf(""), 1.0f), 0);
}

TEST(SpeakerWordTiming, JsonForm) {
    const auto word = spoken(" hi", 0.5f, 1.0f, SpeakerInfo::speaker(2));
    const nlohmann::json json = word;
    // The speaker is encoded as a speakerId object whose _0 key holds the index.
    EXPECT_EQ(json.at("speaker").dump(), R"({"speakerId":{"_0":2}})");
    EXPECT_EQ(json.at("wordTiming"), nlohmann::json(word.wordTiming));
    EXPECT_EQ(json.get<SpeakerWordTiming>(), word);
}
