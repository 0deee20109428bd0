/*
 * Tests pure helpers of the speech service. makeSegments turns recognizer words into transcript
 * segments, splitting at pauses, sentence ends and a word cap. carryOverSegmentIdentities keeps
 * earlier segments' ids and speakers by position. inputLevel turns a buffer of samples into a
 * meter value. The segment cases form a table, each checked under its own SCOPED_TRACE name.
 */
#include "QuillonDesk/Services/SegmentIdentities.h"
#include "QuillonDesk/Services/SpeechService.h"

#include "platform/speech/SpeechTranscription.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillon;
using platform::speech::SpeechTranscription;
using platform::speech::SpeechTranscriptionSegment;

namespace {

// Wraps a word list into a transcription, so each case fits on one line.
SpeechTranscription words(std::vector<SpeechTranscriptionSegment> list) { return {std::move(list)}; }

// One table row: the input words, then each expected segment's text and its (start, end) times.
struct SegmentCase {
    const char *name;
    SpeechTranscription input;
    std::vector<QString> texts;
    std::vector<std::pair<double, double>> times;
};

} // namespace

TEST(SpeechServiceSegments, CutAtPausesSentenceEndsAndTheWordCap) {
    std::vector<SpeechTranscriptionSegment> forty;
    // Each word is {text, start, duration, confidence}; here word i starts at i × 0.5 s and lasts
    // 0.4 s. The first 32 words form one segment, ending at 31 × 0.5 + 0.4 = 15.9. The last 8
    // start at 16.0 and end at 39 × 0.5 + 0.4 = 19.9.
    for (int i = 0; i < 40; ++i) forty.push_back({"w", i * 0.5, 0.4, 0.5f});
    // A pause is measured from one word's end to the next word's start: 1.6 − (0.0 + 0.5) = 1.1 s
    // keeps one segment, while 1.11 s splits. A lone 0.1 s word still ends 0.3 s after its start.
    // Empty words add time but no text, so the first segment of that case spans 0 to 0.8.
    const std::vector<SegmentCase> cases = {
        {"no words", words({}), {}, {}},
        {"sentence of two words", words({{"Hello", 0.0, 0.4, 0.8f}, {"there.", 0.5, 0.4, 0.6f}}), {"Hello there."}, {{0.0, 0.9}}},
        {"pause of exactly 1.1 s keeps one segment", words({{"a", 0.0, 0.5, 1}, {"b", 1.6, 0.5, 1}}), {"a b"}, {{0.0, 2.1}}},
        {"pause of 1.11 s splits", words({{"a", 0.0, 0.5, 1}, {"b", 1.61, 0.5, 1}}), {"a", "b"}, {{0.0, 0.5}, {1.61, 2.11}}},
        {"short word lasts 0.3 s", words({{"hm", 2.0, 0.1, 1}}), {"hm"}, {{2.0, 2.3}}},
        {"punctuation words join without a space",
         words({{"yes", 0, 0.2, 1}, {",", 0.2, 0.1, 1}, {"really", 0.3, 0.3, 1}, {"?", 0.6, 0.1, 1}, {"next", 0.8, 0.3, 1}}),
         {"yes, really?", "next"},
         {{0, 0.7}, {0.8, 1.1}}},
        {"empty word ends nothing by punctuation but a pause after it splits",
         words({{"", 0, 0.2, 1}, {"a", 0.3, 0.2, 1}, {"", 0.6, 0.2, 1}, {"b", 2.0, 0.2, 1}}),
         {"a", "b"},
         {{0, 0.8}, {2.0, 2.3}}},
        {"ellipsis ends a segment, a quote after a full stop does not",
         words({{"so\u2026", 0, 0.3, 1}, {"he", 0.4, 0.2, 1}, {"said.\u201d", 0.7, 0.3, 1}, {"then", 1.1, 0.3, 1}}),
         {"so\u2026", "he said.\u201d then"},
         {{0, 0.3}, {0.4, 1.4}}},
        {"forty words make 32 and 8", words(forty), {QString("w ").repeated(31) + "w", QString("w ").repeated(7) + "w"},
         {{0, 15.9}, {16.0, 19.9}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto segments = SpeechService::makeSegments(c.input);
        ASSERT_EQ(segments.size(), qsizetype(c.texts.size()));
        for (qsizetype i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].text, c.texts[size_t(i)]);
            EXPECT_NEAR(segments[i].startTime, c.times[size_t(i)].first, 1e-9);
            EXPECT_NEAR(segments[i].endTime, c.times[size_t(i)].second, 1e-9);
            // makeSegments gives every segment the speaker Speaker 1, and always sets a
            // confidence.
            EXPECT_EQ(segments[i].speaker, QString("Speaker 1"));
            ASSERT_TRUE(segments[i].confidence.has_value());
        }
    }
    // The confidence is the mean of the words'.
    const auto mean = SpeechService::makeSegments(words({{"Hello", 0.0, 0.4, 0.8f}, {"there.", 0.5, 0.4, 0.6f}}));
    // (0.8 + 0.6) / 2 = 0.7, compared with a float tolerance.
    EXPECT_NEAR(*mean.front().confidence, 0.7f, 1e-6);
    // Every build makes new ids.
    const auto again = SpeechService::makeSegments(words({{"Hello", 0.0, 0.4, 0.8f}, {"there.", 0.5, 0.4, 0.6f}}));
    EXPECT_NE(mean.front().id, again.front().id);
}

TEST(SpeechServiceSegments, IdentitiesCarryOverByIndex) {
    QList<TranscriptSegment> previous;
    // Segment 1 has no speaker, so the test also shows an absent earlier speaker replacing the
    // updated segment's Speaker 1.
    for (int i = 0; i < 3; ++i) previous.append(TranscriptSegment(i, i + 1, "old", i == 1 ? std::nullopt : std::optional<QString>("Anna")));
    QList<TranscriptSegment> updated;
    for (int i = 0; i < 5; ++i) updated.append(TranscriptSegment(i * 2, i * 2 + 1, QString("new %1").arg(i), QString("Speaker 1"), 0.5f));

    // Each of the first three updated segments takes the id and speaker of the earlier segment at
    // the same index. Text, times and confidence stay those of the update.
    const auto carried = carryOverSegmentIdentities(previous, updated);
    ASSERT_EQ(carried.size(), 5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(carried[i].id, previous[i].id);
        EXPECT_EQ(carried[i].speaker, previous[i].speaker); // an absent speaker too
        EXPECT_EQ(carried[i].text, updated[i].text);
        EXPECT_EQ(carried[i].startTime, updated[i].startTime);
        EXPECT_EQ(carried[i].confidence, updated[i].confidence);
    }
    // Segments beyond the earlier list's length come through unchanged.
    for (int i = 3; i < 5; ++i) EXPECT_EQ(carried[i], updated[i]);
    // With no earlier segments the update is returned as it is.
    EXPECT_EQ(carryOverSegmentIdentities({}, updated), updated);
    // An empty update gives an empty result, however many segments came before.
    EXPECT_TRUE(carryOverSegmentIdentities(previous, {}).isEmpty());
}

TEST(SpeechServiceSegments, InputLevelSamplesEveryEighthFrameOfTheFirstChannel) {
    std::vector<float> samples(1024, 0.0f);
    // Silence gives a root mean square of 0, which is raised to the floor of 0.03.
    EXPECT_FLOAT_EQ(SpeechService::inputLevel(samples.data(), 1024), 0.03f); // silence: the floor
    // Only indexes 0, 8, …, 1016 count: 128 samples, divisor 128.
    for (size_t i = 1; i < samples.size(); ++i) samples[i] = (i % 8 == 0) ? 0.0f : 1.0f;
    // Every sampled index holds 0, so the 1.0 values in between are never read and the level stays
    // at the floor.
    EXPECT_FLOAT_EQ(SpeechService::inputLevel(samples.data(), 1024), 0.03f);
    samples.assign(1024, 0.0f);
    samples[0] = 0.64f; // sqrt(0.64² / 128) * 9 ≈ 0.509
    EXPECT_NEAR(SpeechService::inputLevel(samples.data(), 1024), 0.64f / std::sqrt(128.0f) * 9.0f, 1e-6);
    // Five frames: one sample, divided by 1.
    std::vector<float> five = {0.05f, 1, 1, 1, 1};
    // Only index 0 is read: 0.05 × 9 = 0.45.
    EXPECT_NEAR(SpeechService::inputLevel(five.data(), 5), 0.45f, 1e-6);
    // A root mean square of 1/9 or more is full scale.
    std::vector<float> loud(1024, 1.0f / 9.0f);
    // 1/9 × 9 = 1.0. The 0.9 samples below give 8.1, which is capped at 1.0.
    EXPECT_FLOAT_EQ(SpeechService::inputLevel(loud.data(), 1024), 1.0f);
    loud.assign(1024, 0.9f);
    EXPECT_FLOAT_EQ(SpeechService::inputLevel(loud.data(), 1024), 1.0f);
}
