/*
 * Unit tests for the transcript model and its free helper functions. Each test builds a document
 * through the two local helpers, calls one member or function, and checks the exact result. Edge
 * inputs are covered, such as empty lists, blank labels, NaN and infinity. The tests span text
 * joining, segment editing and speaker renaming, the one-summary-per-style-and-language rule,
 * language subtags, time lookup, raw enum strings and the two timestamp formatters.
 */
#include "QuillonDesk/Model/AITextEngine.h"
#include "QuillonDesk/Model/ExportFormat.h"
#include "QuillonDesk/Model/LanguageCodes.h"
#include "QuillonDesk/Model/Timestamps.h"
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Model/TranscriptionEngine.h"


#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillon;

namespace {

// Every segment built here lasts exactly one second, so segment(5, "b") spans 5 to 6; the optional
// speaker is moved into it.
TranscriptSegment segment(double start, const QString &text, std::optional<QString> speaker = std::nullopt) {
    return TranscriptSegment(start, start + 1, text, std::move(speaker));
}

// The default language "en-US" is what the fallback cases in later tests rely on; the title is
// fixed so only segments and language vary.
TranscriptDocument documentWith(std::vector<TranscriptSegment> segments, const QString &language = "en-US") {
    TranscriptDocument document;
    document.title = "Test";
    document.languageCode = language;
    document.segments = std::move(segments);
    return document;
}

} // namespace

TEST(TranscriptDocument, PlainTextJoinsSegmentsWithBlankLinesIncludingEmptyOnes) {
    EXPECT_EQ(documentWith({}).plainText(), "");
    auto document = documentWith({segment(0, "one", "A"), segment(1, ""), segment(2, "three")});
    // Each segment is followed by a blank-line separator, even the empty middle one, which gives
    // four newlines between "one" and "three"; speakers are not part of the plain text.
    EXPECT_EQ(document.plainText(), "one\n\n\n\nthree");
}

TEST(TranscriptDocument, UpdateSegmentTextDropsSummariesOnlyOnChange) {
    auto document = documentWith({segment(0, "hello")});
    document.summaries = std::vector<TranscriptSummary>{};
    const QUuid id = document.segments[0].id;
    // Same text and unknown id both return false and leave summaries alone; only a real change
    // clears them, since summaries of the old text would be stale.
    EXPECT_FALSE(document.updateSegmentText(id, "hello"));
    EXPECT_TRUE(document.summaries.has_value());
    EXPECT_FALSE(document.updateSegmentText(QUuid::createUuid(), "other"));
    EXPECT_TRUE(document.updateSegmentText(id, "changed"));
    EXPECT_EQ(document.segments[0].text, "changed");
    EXPECT_FALSE(document.summaries.has_value());
}

TEST(TranscriptDocument, RenameSpeakerTrimsAndIgnoresBlankLabels) {
    auto document = documentWith({segment(0, "a", "Speaker 1"), segment(1, "b", "Speaker 2"), segment(2, "c")});
    // A label that trims to nothing is ignored, so the speaker keeps its old name.
    document.renameSpeaker("Speaker 1", "   ");
    EXPECT_EQ(document.segments[0].speaker, "Speaker 1");
    // Surrounding spaces and the newline are trimmed; only segments carrying exactly the old label
    // change, and a segment without a speaker stays without one.
    document.renameSpeaker("Speaker 1", "  Anna \n");
    EXPECT_EQ(document.segments[0].speaker, "Anna");
    EXPECT_EQ(document.segments[1].speaker, "Speaker 2");
    EXPECT_FALSE(document.segments[2].speaker.has_value());
}

TEST(TranscriptDocument, UpsertSummaryKeepsOneSummaryPerStyleAndLanguage) {
    auto document = documentWith({}, "sv-SE");
    // With no output language, the summary falls in the slot of the document language "sv-SE",
    // whose primary subtag is "sv", so the later "sv" summary replaces it instead of adding a
    // second.
    document.upsertSummary("first", SummaryStyle::shortBrief, std::nullopt, std::nullopt);
    ASSERT_EQ(document.summaries->size(), 1u);
    document.upsertSummary("svenska", SummaryStyle::shortBrief, 150, QString("sv"));
    ASSERT_EQ(document.summaries->size(), 1u);
    EXPECT_EQ(document.summaries->at(0).text, "svenska");
    EXPECT_EQ(document.summaries->at(0).outputLanguageCode, "sv");
    EXPECT_EQ(document.summaries->at(0).targetWordCount, 150);
    // "en-GB" is stored as "en", which is a new slot; lookup with "EN" still matches, and lookup
    // with nullopt falls back to the document slot "sv".
    document.upsertSummary("english", SummaryStyle::shortBrief, std::nullopt, QString("en-GB"));
    ASSERT_EQ(document.summaries->size(), 2u);
    EXPECT_EQ(document.summaries->at(1).outputLanguageCode, "en");
    EXPECT_EQ(document.existingSummary(SummaryStyle::shortBrief, QString("EN"))->text, "english");
    EXPECT_EQ(document.existingSummary(SummaryStyle::shortBrief, std::nullopt)->text, "svenska");
    EXPECT_FALSE(document.existingSummary(SummaryStyle::meetingMinutes, std::nullopt).has_value());
}

TEST(TranscriptDocument, ExistingSummaryFindsTheFirstInTheDocumentLanguageSlot) {
    auto document = documentWith({}, "de_DE");
    TranscriptSummary withCode{SummaryStyle::meetingMinutes, "with code", std::nullopt, QString("de"), {}};
    TranscriptSummary without{SummaryStyle::meetingMinutes, "without", std::nullopt, std::nullopt, {}};
    document.summaries = std::vector<TranscriptSummary>{withCode, without};
    // Both summaries sit in the document's "de" slot, one by explicit code and one by fallback, so
    // whichever comes first in the list is returned.
    EXPECT_EQ(document.existingSummary(SummaryStyle::meetingMinutes, std::nullopt)->text, "with code");
    document.summaries = std::vector<TranscriptSummary>{without, withCode};
    EXPECT_EQ(document.existingSummary(SummaryStyle::meetingMinutes, std::nullopt)->text, "without");
}

TEST(TranscriptDocument, PrimaryLanguageCodeFallsBackToTheDocumentLanguage) {
    struct Case { std::optional<QString> requested; QString document; QString expected; };
    // Of these requests only the bare lowercase "sv" is kept; every other one, including "SV" and
    // "sv-SE", yields the primary subtag of the document language, and nullopt does the same.
    const Case cases[] = {
        {QString("sv"), "en-US", "sv"}, {QString("transcript"), "en-US", "en"}, {QString("xx"), "en-US", "en"},
        {std::nullopt, "en_GB", "en"},  {QString("SV"), "de-DE", "de"},        {QString("sv-SE"), "fi", "fi"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(primaryLanguageCode(c.requested, c.document), c.expected) << c.document.toStdString();
}

TEST(TranscriptDocument, PrimarySubtag) {
    // As the cases show, the result is the lowercased text before the first '-' or '_', a leading
    // separator is skipped ("-de" gives "de"), and a string of separators only comes back
    // unchanged.
    const std::pair<QString, QString> cases[] = {{"sv-SE", "sv"}, {"en_US", "en"}, {"PT", "pt"},
                                                 {"-de", "de"},    {"", ""},         {"_-_", "_-_"}};
    for (const auto &[code, expected] : cases)
        EXPECT_EQ(primarySubtag(code), expected) << code.toStdString();
}

TEST(TranscriptDocument, SegmentAtTime) {
    EXPECT_FALSE(documentWith({}).segmentAtTime(3).has_value());
    auto document = documentWith({segment(0, "a"), segment(5, "b"), segment(10, "c")});
    // The lookup returns the last segment starting at or before the time: for 7, the segments at 0
    // and 5 qualify, giving "b". Times past the end keep the last segment, and negative or NaN
    // times select the first.
    const std::pair<double, QString> cases[] = {{7, "b"}, {10, "c"}, {99, "c"}, {-3, "a"}, {NAN, "a"}};
    for (const auto &[time, text] : cases)
        EXPECT_EQ(document.segmentAtTime(time)->text, text) << time;
    // Even when the first segment starts after the time (2 > 1), it is returned rather than
    // nothing.
    EXPECT_EQ(documentWith({segment(2, "x"), segment(5, "y")}).segmentAtTime(1)->text, "x");
}

TEST(TranscriptDocument, SpeakersInOrderOfFirstAppearance) {
    auto document = documentWith({segment(0, "", "B"), segment(1, "", "A"), segment(2, ""), segment(3, "", "B"),
                                  segment(4, "", "")});
    // Order is by first appearance; a segment without a speaker is skipped, while the empty-string
    // speaker counts as its own entry, which makes three.
    EXPECT_EQ(document.speakers(), QStringList({"B", "A", ""}));
    EXPECT_EQ(document.speakerCount(), 3);
}

TEST(TranscriptDocument, TimesThatAreNotFiniteNeverEnterADocument) {
    const double inf = std::numeric_limits<double>::infinity();
    // The constructor turns non-finite times into 0 and drops a NaN confidence, so such values
    // never reach storage or export.
    TranscriptSegment bad(NAN, inf, "x", std::nullopt, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(bad.startTime, 0);
    EXPECT_EQ(bad.endTime, 0);
    EXPECT_FALSE(bad.confidence.has_value());
    TranscriptDocument document;
    // setDuration applies the same rule, so negative infinity becomes 0.
    document.setDuration(-inf);
    EXPECT_EQ(document.duration, 0);
}

TEST(TranscriptDocument, EqualityCoversEveryField) {
    auto a = documentWith({segment(0, "a")});
    auto b = a;
    EXPECT_EQ(a, b);
    // A confidence change alone, or summaries going from absent to an empty list, must break
    // equality, so presence of an optional counts as well as its content.
    b.segments[0].confidence = 0.5f;
    EXPECT_NE(a, b);
    b = a;
    b.summaries = std::vector<TranscriptSummary>{};
    EXPECT_NE(a, b);
}

TEST(Enumerations, RawValuesMatchExactly) {
    EXPECT_EQ(sourceKindFromRawValue("Audio file"), TranscriptDocument::SourceKind::audio);
    // Parsing raw values is exact and case-sensitive; near matches give nullopt.
    EXPECT_FALSE(sourceKindFromRawValue("audio file").has_value());
    EXPECT_FALSE(sourceKindFromRawValue("audio").has_value());
    QStringList formats;
    for (ExportFormat format : allExportFormats)
        formats << rawValue(format);
    // Both the iteration order of allExportFormats and each raw string are pinned here.
    EXPECT_EQ(formats, QStringList({"Text", "RTF", "Word", "SRT", "WebVTT", "JSON"}));
    EXPECT_EQ(aiTextEngineFromRawValue("Downloaded local model"), AITextEngine::downloaded);
    EXPECT_EQ(transcriptionEngineFromRawValue("Whisper"), TranscriptionEngine::whisper);
    EXPECT_FALSE(transcriptionEngineFromRawValue("whisper").has_value());
    EXPECT_EQ(summaryStyleFromRawValue("Meeting minutes"), SummaryStyle::meetingMinutes);
}

TEST(Enumerations, SummaryStyleDetailText) {
    // Without a word count the short style uses 200, while meeting minutes ignore the count
    // entirely.
    EXPECT_EQ(detailText(SummaryStyle::shortBrief), "A focused summary of approximately 200 words.");
    EXPECT_EQ(detailText(SummaryStyle::detailedBrief, 350), "A nuanced summary of approximately 350 words.");
    EXPECT_EQ(detailText(SummaryStyle::meetingMinutes, 100),
              "Topics, discussion, decisions, actions, and open questions.");
}

TEST(Timestamps, MinutesAndSeconds) {
    // Minutes are not folded into hours (6000 s gives "100:00"), fractions are truncated (59.99
    // stays "00:59"), and negative or NaN input shows zero.
    const std::pair<double, QString> cases[] = {{0.999, "00:00"}, {-5, "00:00"},   {6000, "100:00"},
                                                {3725.9, "62:05"}, {59.99, "00:59"}, {NAN, "00:00"}};
    for (const auto &[seconds, expected] : cases)
        EXPECT_EQ(formatTimestamp(seconds), expected) << seconds;
    // Infinity only has to produce some text, not a particular value.
    EXPECT_FALSE(formatTimestamp(std::numeric_limits<double>::infinity()).isEmpty());
}

TEST(Timestamps, SubtitleTimes) {
    struct Case { QChar separator; double seconds; QString expected; };
    const Case cases[] = {
        {',', 3723.4567, "01:02:03,457"},  {'.', 0.0005, "00:00:00.001"}, {',', -2, "00:00:00,000"},
        {',', 359999.9996, "100:00:00,000"}, {QChar(0x2022), 1.5, "00:00:01,500"}, {',', NAN, "00:00:00,000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatSubtitleTimestamp(c.separator, c.seconds), c.expected) << c.seconds;
    EXPECT_FALSE(formatSubtitleTimestamp(',', std::numeric_limits<double>::infinity()).isEmpty());
}
