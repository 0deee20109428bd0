/*
 * Tests for the JSON store format. The encoder writes documents as pretty-printed JSON with sorted
 * keys. The decoder reads them back and throws TranscriptStoreError on malformed input. The tests
 * pin the exact keys and value forms, round-trip equality, tolerance of null, missing and extra
 * keys, and the report of the first member the decoder does not know. They also cover non-finite
 * numbers, surrogates, a leading U+FEFF and out-of-range confidences on write and read.
 */
#include "QuillonDesk/Model/TranscriptJSONDecoder.h"
#include "QuillonDesk/Model/TranscriptJSONEncoder.h"
#include "QuillonDesk/Model/TranscriptStoreError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace quillon;
using nlohmann::json;

namespace {

// Parses ISO 8601 text and converts it to UTC, so comparisons do not depend on the local time
// zone.
QDateTime utc(const char *text) { return QDateTime::fromString(text, Qt::ISODate).toUTC(); }

// Only required fields are set, with a fixed id and time, so the encoded JSON is the same on every
// run.
TranscriptDocument minimalDocument() {
    TranscriptDocument document;
    document.id = QUuid::fromString(QStringLiteral("6f1c3a2e-8d4b-4c1e-9a7f-0b2d4e6f8a1c"));
    document.title = "Interview";
    document.createdAt = utc("2024-05-01T13:07:42Z");
    document.languageCode = "sv-SE";
    document.duration = 12.5;
    return document;
}

// Every optional field is filled in: engine, model, a video source whose path holds spaces and a
// non-ASCII letter, segments with and without speaker and confidence, and one summary with every
// optional set and one with none.
TranscriptDocument fullDocument() {
    TranscriptDocument document = minimalDocument();
    document.engineName = "Whisper";
    document.modelIdentifier = "large-v3";
    document.sourceKind = TranscriptDocument::SourceKind::video;
    document.sourceURL = QUrl::fromLocalFile("/home/user/Media/Import with space ä.mov");
    document.segments.push_back(TranscriptSegment(1.5, 3.25, "Hej \"där\" / ä", QString("Speaker 1"), 0.9f));
    document.segments.push_back(TranscriptSegment(3.25, 4, "Utan talare"));
    document.summaries = std::vector<TranscriptSummary>{
        {SummaryStyle::meetingMinutes, "# Minutes", 300, QString("en"), utc("2024-05-02T08:00:00Z")},
        {SummaryStyle::shortBrief, "Short", std::nullopt, std::nullopt, utc("2024-05-02T09:00:00Z")}};
    return document;
}

// Encodes the document and reparses it with nlohmann, so tests can inspect keys and values as a
// structure.
json written(const TranscriptDocument &document) {
    return json::parse(makeTranscriptJSONEncoder().encode(document).toStdString());
}

// The read must throw TranscriptStoreError with code unreadable; returning normally adds a
// failure, and any other exception type propagates out and fails the test.
void expectUnreadable(const std::string &text) {
    try {
        TranscriptJSONDecoder().decodeDocuments(QByteArray::fromStdString(text));
        ADD_FAILURE() << "read did not fail: " << text;
    } catch (const TranscriptStoreError &error) {
        EXPECT_EQ(error.code(), TranscriptStoreError::Code::unreadable);
    }
}

} // namespace

TEST(TranscriptStoreFormat, MinimalDocumentHasExactlySevenKeys) {
    // Unset optionals are left out rather than written as null; nlohmann's default object keeps
    // keys sorted, so this list is in alphabetical order.
    const json object = written(minimalDocument());
    std::vector<std::string> keys;
    for (const auto &item : object.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"createdAt", "duration", "id", "languageCode", "segments", "sourceKind",
                                              "title"}));
    // The UUID is written upper-case without braces, the time to whole seconds with Z, and the
    // source kind as its raw string.
    EXPECT_EQ(object["id"], "6F1C3A2E-8D4B-4C1E-9A7F-0B2D4E6F8A1C");
    EXPECT_EQ(object["createdAt"], "2024-05-01T13:07:42Z");
    EXPECT_EQ(object["sourceKind"], "Audio file");
    EXPECT_TRUE(object["segments"].is_array());
}

TEST(TranscriptStoreFormat, TextIsPrettySortedAndReadsBackEqual) {
    const TranscriptDocument document = fullDocument();
    // A vector encodes as a top-level array; the same document twice checks that several entries
    // round-trip.
    const QByteArray bytes = makeTranscriptJSONEncoder().encode(std::vector<TranscriptDocument>{document, document});
    const std::string text = bytes.toStdString();
    EXPECT_EQ(text.front(), '[');
    // Two-space indentation before each document marks pretty output.
    EXPECT_NE(text.find("\n  {\n"), std::string::npos) << "pretty-printed";
    // Key order within a segment is alphabetical in the written text itself, not only in a parsed
    // object.
    EXPECT_LT(text.find("\"confidence\""), text.find("\"endTime\""));
    EXPECT_LT(text.find("\"endTime\""), text.find("\"speaker\""));
    // The float confidence 0.9f is written as 0.9, not as the longer double expansion of the
    // float.
    EXPECT_NE(text.find("\"confidence\": 0.9,"), std::string::npos) << text;
    // The source is stored as a percent-encoded file URL.
    EXPECT_NE(text.find("file:///home/user/Media/Import%20with%20space%20%C3%A4.mov"), std::string::npos);
    EXPECT_NE(text.find("\"generatedAt\": \"2024-05-02T08:00:00Z\""), std::string::npos);
    // Quotes are escaped, while the non-ASCII letter stays raw UTF-8.
    EXPECT_NE(text.find("Hej \\\"där\\\""), std::string::npos) << "UTF-8, not escaped";

    const auto documents = TranscriptJSONDecoder().decodeDocuments(bytes);
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0], document);
    EXPECT_EQ(documents[0].sourceURL->toLocalFile(), "/home/user/Media/Import with space ä.mov");
    // Re-encoding the decoded documents gives identical bytes, so a load followed by a save does
    // not rewrite the file differently.
    EXPECT_EQ(makeTranscriptJSONEncoder().encode(documents), bytes);
}

TEST(TranscriptStoreFormat, EmptySummariesStayAnEmptyList) {
    TranscriptDocument document = minimalDocument();
    // An empty summaries list differs from none and must survive as an empty array.
    document.summaries = std::vector<TranscriptSummary>{};
    const json object = written(document);
    ASSERT_TRUE(object.contains("summaries"));
    EXPECT_TRUE(object["summaries"].empty());
    const auto read = TranscriptJSONDecoder().decodeDocument(makeTranscriptJSONEncoder().encode(document));
    ASSERT_TRUE(read.summaries.has_value());
    EXPECT_TRUE(read.summaries->empty());
    // An empty vector writes as "[]" with no whitespace.
    EXPECT_EQ(makeTranscriptJSONEncoder().encode(std::vector<TranscriptDocument>{}), "[]");
}

TEST(TranscriptStoreFormat, NullOrMissingOptionalsAndExtraKeysRead) {
    json object = written(fullDocument());
    // A null optional and a missing one both read as nullopt, and unknown keys at any level do not
    // stop decodeDocuments.
    object["segments"][0]["speaker"] = nullptr;
    object["segments"][1].erase("speaker");
    object["unknown"] = {{"nested", 1}};
    object["segments"][0]["extra"] = "ignored";
    object["summaries"][0]["more"] = true;
    object["engineName"] = nullptr;
    const auto documents = TranscriptJSONDecoder().decodeDocuments(QByteArray::fromStdString(json::array({object}).dump()));
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_FALSE(documents[0].segments[0].speaker.has_value());
    EXPECT_FALSE(documents[0].segments[1].speaker.has_value());
    EXPECT_FALSE(documents[0].engineName.has_value());
}

TEST(TranscriptStoreFormat, AStoreReadWholeNamesTheFirstMemberThisVersionDoesNotRead) {
    // A newer version may add members at any level; reading them is fine, rewriting would drop them.
    const json known = written(fullDocument());
    struct Case {
        const char *name;
        std::function<void(json &)> change;
        std::string member;
    };
    const std::vector<Case> cases = {
        {"every member known", [](json &) {}, ""},
        {"optional members left out", [](json &d) { d.erase("summaries"); d.erase("engineName"); }, ""},
        {"a document member", [](json &d) { d["chapters"] = json::array(); }, "[1].chapters"},
        {"an unknown member that is null", [](json &d) { d["colour"] = nullptr; }, "[1].colour"},
        {"a segment member", [](json &d) { d["segments"][1]["words"] = json::array({"Utan"}); }, "[1].segments[1].words"},
        {"a summary member", [](json &d) { d["summaries"][0]["tone"] = "formal"; }, "[1].summaries[0].tone"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        json changed = known;
        item.change(changed);
        const auto contents =
            TranscriptJSONDecoder().decodeStore(QByteArray::fromStdString(json::array({known, changed}).dump()));
        // decodeStore still reads both documents; an unknown member is only reported.
        EXPECT_EQ(contents.documents.size(), 2u);
        EXPECT_EQ(contents.firstUnknownMember, item.member);
    }
}

TEST(TranscriptStoreFormat, OneBadDocumentFailsTheWholeRead) {
    const json good = written(fullDocument());
    // Builds an array of one valid document followed by a changed copy, so any failure must come
    // from the second.
    auto with = [&](auto change) {
        json bad = good;
        change(bad);
        return json::array({good, bad}).dump();
    };
    // Each case breaks one rule: text that is not JSON, a top-level object instead of an array, a
    // wrong-case raw value, a missing or malformed or braced id, a time without T and zone, a null
    // time, a string where a number belongs, a fractional word count, a value that is not a URL,
    // segments given as an object, and a number beyond double range.
    const std::string cases[] = {
        "not json",
        "{}",
        with([](json &d) { d["sourceKind"] = "audio"; }),
        with([](json &d) { d.erase("id"); }),
        with([](json &d) { d["id"] = "not-a-uuid"; }),
        with([](json &d) { d["id"] = "{6F1C3A2E-8D4B-4C1E-9A7F-0B2D4E6F8A1C}"; }),
        with([](json &d) { d["createdAt"] = "2024-05-01 13:07:42"; }),
        with([](json &d) { d["createdAt"] = nullptr; }),
        with([](json &d) { d["duration"] = "12"; }),
        with([](json &d) { d["segments"][0].erase("text"); }),
        with([](json &d) { d["segments"][0]["startTime"] = "1"; }),
        with([](json &d) { d["summaries"][0]["style"] = "summary"; }),
        with([](json &d) { d["summaries"][0].erase("generatedAt"); }),
        with([](json &d) { d["summaries"][0]["targetWordCount"] = 2.5; }),
        with([](json &d) { d["sourceURL"] = "not a url"; }),
        with([](json &d) { d["segments"] = json::object(); }),
        std::string("[{\"duration\": 1e999}]"),
    };
    for (const std::string &text : cases)
        expectUnreadable(text);
}

TEST(TranscriptStoreFormat, ReaderAcceptsFractionsAndOffsets) {
    json object = written(minimalDocument());
    // A fractional second and a +02:00 offset are accepted and converted to UTC, keeping the
    // milliseconds.
    object["createdAt"] = "2024-05-01T15:07:42.250+02:00";
    const auto read = TranscriptJSONDecoder().decodeDocument(QByteArray::fromStdString(object.dump()));
    EXPECT_EQ(read.createdAt, utc("2024-05-01T13:07:42.250Z"));
}

TEST(TranscriptStoreFormat, FractionOfASecondIsNotWritten) {
    TranscriptDocument document = minimalDocument();
    document.createdAt = utc("2024-05-01T13:07:42.750Z");
    // Writing drops the fraction, so 42.750 is stored as 42 seconds and the document read back
    // compares unequal.
    EXPECT_EQ(written(document)["createdAt"], "2024-05-01T13:07:42Z");
    const auto read = TranscriptJSONDecoder().decodeDocument(makeTranscriptJSONEncoder().encode(document));
    EXPECT_NE(read, document);
}

TEST(TranscriptStoreFormat, NonFiniteNumberFailsTheWholeWrite) {
    TranscriptDocument document = fullDocument();
    document.segments[0].startTime = NAN;
    try {
        // The bad document is second; the whole encode throws rather than writing the first
        // document alone.
        makeTranscriptJSONEncoder().encode(std::vector<TranscriptDocument>{minimalDocument(), document});
        FAIL() << "write did not fail";
    } catch (const TranscriptStoreError &error) {
        EXPECT_EQ(error.code(), TranscriptStoreError::Code::nonFiniteNumber);
        EXPECT_NE(std::string(error.what()).find("not finite"), std::string::npos);
    }
    document = fullDocument();
    // A non-finite confidence fails the write in the same way.
    document.segments[0].confidence = INFINITY;
    EXPECT_THROW(makeTranscriptJSONEncoder().encode(document), TranscriptStoreError);
}

TEST(TranscriptStoreFormat, UnpairedSurrogateStillWritesValidUtf8) {
    TranscriptDocument document = minimalDocument();
    // A lone high surrogate in the title must still produce bytes that the decoder accepts.
    document.title = QString("a") + QChar(0xD800) + "b";
    const QByteArray bytes = makeTranscriptJSONEncoder().encode(document);
    EXPECT_NO_THROW(TranscriptJSONDecoder().decodeDocument(bytes));
}

// Strings keep a leading U+FEFF through a save and a load, and a confidence beyond single
// precision loads as the largest finite value, so the next save still succeeds.
TEST(TranscriptStoreFormat, LoadedValuesSurviveTheNextSave) {
    TranscriptDocument document = fullDocument();
    // The three cases cover a title led by U+FEFF, text that is only the mark, and a doubled mark
    // before a speaker name.
    document.title = QString(QChar(0xFEFF)) + "title";
    document.segments[0].text = QString(QChar(0xFEFF));
    document.segments[0].speaker = QString(QChar(0xFEFF)) + QChar(0xFEFF) + "x";
    const TranscriptDocument loaded =
        TranscriptJSONDecoder().decodeDocument(makeTranscriptJSONEncoder().encode(document));
    EXPECT_EQ(loaded.title, document.title);
    EXPECT_EQ(loaded.segments[0].text, document.segments[0].text);
    EXPECT_EQ(loaded.segments[0].speaker, document.segments[0].speaker);

    QByteArray bytes = makeTranscriptJSONEncoder().encode(fullDocument());
    const qsizetype at = bytes.indexOf("\"confidence\"");
    ASSERT_GE(at, 0);
    const qsizetype valueStart = bytes.indexOf(':', at) + 1;
    const qsizetype valueEnd = bytes.indexOf(',', valueStart);
    // Replaces the written confidence, from after the colon up to the next comma, with 1e300,
    // which is beyond single-precision range.
    bytes.replace(valueStart, valueEnd - valueStart, " 1e300");
    const TranscriptDocument huge = TranscriptJSONDecoder().decodeDocument(bytes);
    ASSERT_TRUE(huge.segments[0].confidence.has_value());
    EXPECT_TRUE(std::isfinite(*huge.segments[0].confidence));
    EXPECT_NO_THROW(makeTranscriptJSONEncoder().encode(huge));
}
