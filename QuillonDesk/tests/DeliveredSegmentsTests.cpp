#include "QuillonDesk/Services/DeliveredSegments.h"
#include "QuillonDesk/Model/TranscriptDocument.h"

#include "QStringPrinting.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace quillon;

namespace {

/// A recognizer's result: one segment per (text, start), new ids every time.
QList<TranscriptSegment> heard(const std::vector<std::pair<QString, double>> &spoken) {
    QList<TranscriptSegment> segments;
    for (const auto &[text, start] : spoken)
        segments.append(TranscriptSegment(start, start + 0.5, text, QStringLiteral("Speaker 1")));
    return segments;
}

/// A segment of a result as the recognizer gives it: its text and its first and last word's times.
struct Heard {
    QString text;
    double start;
    double end;
};

QList<TranscriptSegment> timedResult(const std::vector<Heard> &spoken) {
    QList<TranscriptSegment> segments;
    for (const Heard &segment : spoken)
        segments.append(TranscriptSegment(segment.start, segment.end, segment.text, QStringLiteral("Speaker 1")));
    return segments;
}

std::vector<QString> textsOf(const std::vector<TranscriptSegment> &segments) {
    std::vector<QString> texts;
    for (const auto &segment : segments)
        texts.push_back(segment.text);
    return texts;
}

} // namespace

// A recognizer may revise earlier words into fewer segments: what it no longer holds goes, unless
// the user made it.
TEST(DeliveredSegments, WhatTheUserMadeOutlivesARevisionThatNoLongerHoldsIt) {
    DeliveredSegments delivered;
    const TranscriptSegment note(1, 1.5, QStringLiteral("A note of the user's"));
    std::vector<TranscriptSegment> document =
        delivered.merge({note}, heard({{"one", 0}, {"two", 2}, {"three", 4}}));
    EXPECT_EQ(textsOf(document), (std::vector<QString>{"one", "A note of the user's", "two", "three"}));
    const QUuid two = document[2].id;
    document[2].text = QStringLiteral("Two!");

    document = delivered.merge(document, heard({{"one two three", 0}}));
    EXPECT_EQ(textsOf(document), (std::vector<QString>{"one two three", "A note of the user's", "Two!"}))
        << "the untouched segment the result no longer holds goes; what the user made stays, in time order";
    EXPECT_EQ(document[2].id, two);

    document = delivered.merge(document, heard({{"one two three", 0}, {"four", 6}}));
    EXPECT_EQ(textsOf(document), (std::vector<QString>{"one two three", "A note of the user's", "Two!", "four"}));
    EXPECT_EQ(delivered.segments().size(), 2u) << "what was delivered is the recognizer's own";
}

// The newest segment of a result usually grows in the next one: the recognizer goes on with words
// it hears after a short silence. Each step merges a result, then the user changes the newest
// segment of the document (or leaves it).
TEST(DeliveredSegments, WordsTheRecognizerAddsToASegmentTheUserChangedAreKept) {
    enum class Change { none, correct, remove };
    struct Step {
        std::vector<Heard> result;
        Change change = Change::none;
        QString correction = {};
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::vector<QString> texts;
        /// Where the newest segment starts in the end.
        double newestStart;
    };
    const Heard one{"one", 0, 0.5};
    const std::vector<Case> cases{
        {"a segment the user left grows as the recognizer says",
         {{{one, {"three", 4, 4.5}}}, {{one, {"three four five", 4, 5.7}}}},
         {"one", "three four five"},
         4},
        {"the words added to a corrected segment join the correction",
         {{{one, {"three", 4, 4.5}}, Change::correct, "Three,"},
          {{one, {"three four five", 4, 5.7}}},
          {{one, {"three four five six", 4, 6.3}}}},
         {"one", "Three, four five six"},
         4},
        {"a deleted segment stays deleted; the words heard after it are a segment of their own",
         {{{one, {"three", 4, 4.5}}, Change::remove},
          {{one, {"three four five", 4, 5.7}}},
          {{one, {"three four five six", 4, 6.3}}}},
         {"one", "four five six"},
         4.5},
        {"the segment of the later words grows after its own correction",
         {{{one, {"three", 4, 4.5}}, Change::remove},
          {{one, {"three four five", 4, 5.7}}, Change::correct, "Four, five"},
          {{one, {"three four five six", 4, 6.3}}}},
         {"one", "Four, five six"},
         4.5},
        {"the segment of the later words deleted as well: what comes next starts another",
         {{{one, {"three", 4, 4.5}}, Change::remove},
          {{one, {"three four five", 4, 5.7}}, Change::remove},
          {{one, {"three four five six", 4, 6.3}}}},
         {"one", "six"},
         5.7},
        {"a revision of the words after a deletion shows; of the deleted words it leaves the segment as it is",
         {{{one, {"three", 4, 4.5}}, Change::remove},
          {{one, {"three four five", 4, 5.7}}},
          {{one, {"three four fife six", 4, 6.3}}},
          {{one, {"tree four fife six seven", 4, 6.9}}}},
         {"one", "four fife six"},
         4.5},
        {"a revision keeps the correction, and words added to the revision join it",
         {{{one, {"three", 4, 4.5}}, Change::correct, "Three,"},
          {{one, {"tree four", 4, 5.1}}},
          {{one, {"tree four five", 4, 5.7}}}},
         {"one", "Three, five"},
         4},
        {"spacing is no change, and a word that grows is no added word",
         {{{one, {"three", 4, 4.5}}, Change::correct, "Three,"},
          {{one, {" three  four ", 4, 5.1}}},
          {{one, {"three fourteen", 4, 5.1}}}},
         {"one", "Three, four"},
         4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeliveredSegments delivered;
        std::vector<TranscriptSegment> document;
        for (const Step &step : c.steps) {
            document = delivered.merge(document, timedResult(step.result));
            if (step.change == Change::correct)
                document.back().text = step.correction;
            else if (step.change == Change::remove)
                document.pop_back();
        }
        EXPECT_EQ(textsOf(document), c.texts);
        ASSERT_FALSE(document.empty());
        EXPECT_DOUBLE_EQ(document.back().startTime, c.newestStart);
        EXPECT_GE(document.back().endTime, document.back().startTime);
    }
}

// A speaker renamed throughout the document keeps the new name on what the recognizer delivers
// afterwards, however often renamed; a speaker the user set on one segment stays that segment's
// own, and a renamed segment the recognizer revises away is no segment the user made.
TEST(DeliveredSegments, ASpeakersNewNameHoldsForTheSegmentsThatFollowTheRename) {
    DeliveredSegments delivered;
    TranscriptDocument document;
    const auto rename = [&](const QString &from, const QString &to) {
        document.renameSpeaker(from, to);
        delivered.renameSpeaker(from, to);
    };
    const auto speakersOf = [&] {
        std::vector<QString> speakers;
        for (const auto &segment : document.segments)
            speakers.push_back(segment.speaker.value_or(QStringLiteral("none")));
        return speakers;
    };
    document.segments = delivered.merge(document.segments, heard({{"one", 0}, {"two", 2}, {"three", 4}}));
    rename("Speaker 1", "Anna");
    document.segments[2].speaker = QStringLiteral("Bo");
    document.segments = delivered.merge(document.segments, heard({{"one", 0}, {"two", 2}, {"three", 4}, {"four", 6}}));
    EXPECT_EQ(speakersOf(), (std::vector<QString>{"Anna", "Anna", "Bo", "Anna"}));

    rename("Anna", "  Cleo ");
    rename("Cleo", "   ");
    document.segments = delivered.merge(document.segments, heard({{"one two", 0}, {"three", 4}, {"four", 6}, {"five", 8}}));
    EXPECT_EQ(textsOf(document.segments), (std::vector<QString>{"one two", "three", "four", "five"}))
        << "the renamed segment the revision no longer holds goes";
    EXPECT_EQ(speakersOf(), (std::vector<QString>{"Cleo", "Bo", "Cleo", "Cleo"}));
}
