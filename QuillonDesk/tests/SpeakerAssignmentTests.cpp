/*
 * Tests how SpeakerAssignment labels transcript segments from detected speaker intervals, and how
 * it turns a diarization result into those intervals. An interval holds a speaker index, a start
 * and an end. A label is "Speaker " plus index + 1, and every other segment field passes through
 * unchanged.
 */
#include "QuillonDesk/Services/SpeakerAssignment.h"

#include "diarization/Results/DiarizationResult.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace quillon;

TEST(SpeakerAssignment, LargestOverlapElseNearestMidpointEarlierIntervalOnTies) {
    const std::vector<DetectedSpeakerInterval> intervals = {{0, 0, 5}, {1, 5, 10}};
    struct Case {
        const char *name;
        double start;
        double end;
        const char *label;
    };
    // With speaker 0 on [0,5] and speaker 1 on [5,10], whose midpoints are 2.5 and 7.5: [4,9]
    // overlaps 1 s and 4 s, so Speaker 2. [12,13] overlaps neither, and its midpoint 12.5 lies 5
    // from 7.5 against 10 from 2.5. [3,3] has zero overlap and lies 0.5 from 2.5. [5,5] lies 2.5
    // from both, and the earlier interval wins the tie.
    const std::vector<Case> cases = {
        {"overlaps both by 1 s", 4, 6, "Speaker 1"},
        {"overlaps 1 s and 4 s", 4, 9, "Speaker 2"},
        {"no overlap, nearer the second", 12, 13, "Speaker 2"},
        {"zero length inside the first", 3, 3, "Speaker 1"},
        {"touches the second's end only", 10, 11, "Speaker 2"},
        {"before everything", -3, -1, "Speaker 1"},
        {"equally near both", 5, 5, "Speaker 1"},
    };
    QList<TranscriptSegment> segments;
    for (const auto &c : cases) segments.append(TranscriptSegment(c.start, c.end, c.name, QString("Old"), 0.5f));
    const auto labelled = SpeakerAssignment::assignSpeakers(segments, intervals);
    ASSERT_EQ(labelled.size(), segments.size());
    for (qsizetype i = 0; i < labelled.size(); ++i) {
        SCOPED_TRACE(cases[size_t(i)].name);
        EXPECT_EQ(labelled[i].speaker, QString(cases[size_t(i)].label));
        EXPECT_EQ(labelled[i].id, segments[i].id);
        EXPECT_EQ(labelled[i].text, segments[i].text);
        EXPECT_EQ(labelled[i].startTime, segments[i].startTime);
        EXPECT_EQ(labelled[i].confidence, segments[i].confidence);
    }
    // Index 4 is "Speaker 5", whatever other indexes occur; order of the list, not of time, breaks ties.
    EXPECT_EQ(SpeakerAssignment::assignSpeakers({TranscriptSegment(0, 1, "x")}, {{4, 0, 1}, {0, 0, 1}}).front().speaker, QString("Speaker 5"));
    // No intervals leave the segments exactly as given. No segments give an empty list.
    EXPECT_EQ(SpeakerAssignment::assignSpeakers(segments, {}), segments);
    EXPECT_TRUE(SpeakerAssignment::assignSpeakers({}, intervals).isEmpty());
}

TEST(SpeakerAssignment, IntervalsKeepOnlySingleSpeakersInResultOrder) {
    using voxtrel::SpeakerInfo;
    using voxtrel::SpeakerSegment;
    const voxtrel::DiarizationResult result(3, 100, 10.0f,
                                            {SpeakerSegment(SpeakerInfo::speaker(2), 4.5f, 6.25f, 10), SpeakerSegment(SpeakerInfo::multiple({0, 1}), 1, 2, 10),
                                             SpeakerSegment(SpeakerInfo::noMatch(), 2, 3, 10), SpeakerSegment(SpeakerInfo::speaker(0), 0.5f, 1.5f, 10)},
                                            nullptr, {});
    // The multi-speaker and no-match segments are dropped. The rest keep the result's order, not
    // time order, with their float times widened to double.
    EXPECT_EQ(SpeakerAssignment::speakerIntervals(result), (std::vector<DetectedSpeakerInterval>{{2, 4.5, 6.25}, {0, 0.5, 1.5}}));
    const voxtrel::DiarizationResult nobody(2, 10, 10.0f, {SpeakerSegment(SpeakerInfo::multiple({0, 1}), 0, 1, 10)}, nullptr, {});
    EXPECT_TRUE(SpeakerAssignment::speakerIntervals(nobody).empty());
}

TEST(SpeakerAssignment, IntervalsCompareAndHashOverAllFields) {
    const DetectedSpeakerInterval interval{1, 2.0, 3.0};
    // Four inserts include one exact duplicate, so three remain. A change only to the end or only
    // to the speaker makes a distinct element.
    QSet<DetectedSpeakerInterval> set = {interval, {1, 2.0, 3.0}, {1, 2.0, 3.5}, {2, 2.0, 3.0}};
    EXPECT_EQ(set.size(), 3);
    EXPECT_TRUE(set.contains(DetectedSpeakerInterval{1, 2.0, 3.0}));
}
