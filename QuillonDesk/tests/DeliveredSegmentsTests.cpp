#include "QuillonDesk/Services/DeliveredSegments.h"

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
