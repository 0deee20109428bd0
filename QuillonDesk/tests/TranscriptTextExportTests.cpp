/*
 * Checks the exact bytes that TranscriptDocument::exportData writes for each ExportFormat, then
 * reads the subtitle exports back with the external ffprobe and ffmpeg tools. Shared helpers build
 * a three-segment document and turn an export into a std::string. Another helper parses ffprobe's
 * per-packet JSON, where each subtitle cue becomes one packet that can be counted and timed. Tests
 * that need the tools call QUILLON_REQUIRE_TOOL first and write their files into a
 * TemporaryDirectory.
 */
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Model/TranscriptJSONDecoder.h"
#include "QuillonDesk/Model/TranscriptStoreError.h"

#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace quillon;
using testsupport::MediaTools;

namespace {

// The three segments cover three speaker cases: a named speaker, no speaker, and an empty name.
// The empty name still gets a speaker prefix in the exports (": Third", "[] Third", "<v >Third"),
// so an empty name is not treated as no name.
TranscriptDocument sample() {
    TranscriptDocument document;
    document.title = "Sample";
    document.languageCode = "en";
    // The end time 6.0005 checks rounding to milliseconds: the exports write it as 06,001 in
    // SubRip and 06.001 in WebVTT.
    document.segments = {TranscriptSegment(1.5, 3.25, "Hello", QString("Anna")),
                         TranscriptSegment(4, 6.0005, "Second line"),
                         TranscriptSegment(7, 9, "Third", QString(""))};
    return document;
}

std::string exported(const TranscriptDocument &document, ExportFormat format) {
    return document.exportData(format).toStdString();
}

// Runs ffprobe with JSON output and returns only the packets array. For a subtitle file each cue
// appears as one packet, whose pts_time and duration_time are strings with six decimals.
nlohmann::json probePackets(const std::filesystem::path &file) {
    return nlohmann::json::parse(
        MediaTools::run("ffprobe", {"-v", "error", "-of", "json", "-show_packets", file.string()}))["packets"];
}

} // namespace

TEST(TranscriptTextExport, DocumentWithoutSegments) {
    TranscriptDocument empty;
    empty.title = "Empty";
    EXPECT_EQ(exported(empty, ExportFormat::txt), "");
    EXPECT_EQ(exported(empty, ExportFormat::srt), "");
    // WebVTT is the only text format that writes anything for an empty document: its header
    // followed by a blank line.
    EXPECT_EQ(exported(empty, ExportFormat::vtt), "WEBVTT\n\n");
    const auto object = nlohmann::json::parse(exported(empty, ExportFormat::json));
    ASSERT_TRUE(object.is_object());
    EXPECT_TRUE(object["segments"].empty());
}

TEST(TranscriptTextExport, ExactBytesOfEachFormat) {
    const TranscriptDocument document = sample();
    // Segments are separated by a blank line, the last one has no trailing newline, and a speaker
    // is written as a "name: " prefix.
    EXPECT_EQ(exported(document, ExportFormat::txt), "Anna: Hello\n\nSecond line\n\n: Third");
    EXPECT_EQ(exported(document, ExportFormat::srt),
              "1\n00:00:01,500 --> 00:00:03,250\n[Anna] Hello\n\n"
              "2\n00:00:04,000 --> 00:00:06,001\nSecond line\n\n"
              "3\n00:00:07,000 --> 00:00:09,000\n[] Third");
    EXPECT_EQ(exported(document, ExportFormat::vtt),
              "WEBVTT\n\n00:00:01.500 --> 00:00:03.250\n<v Anna>Hello\n\n"
              "00:00:04.000 --> 00:00:06.001\nSecond line\n\n"
              "00:00:07.000 --> 00:00:09.000\n<v >Third");
    // The index argument is zero-based, so index 41 is written as cue number 42.
    EXPECT_EQ(TranscriptDocument::subripCue(41, document.segments[1]),
              "42\n00:00:04,000 --> 00:00:06,001\nSecond line");
    // Each format is exported twice to check that repeated calls give the same bytes; the format's
    // raw value labels any failure.
    for (ExportFormat format : allExportFormats)
        EXPECT_EQ(document.exportData(format), document.exportData(format)) << rawValue(format).toStdString();
}

TEST(TranscriptTextExport, DispatchReachesEveryWriter) {
    const TranscriptDocument document = sample();
    EXPECT_TRUE(document.exportData(ExportFormat::rtf).startsWith("{\\rtf1"));
    EXPECT_TRUE(document.exportData(ExportFormat::docx).startsWith("PK\x03\x04"));
    EXPECT_TRUE(document.exportData(ExportFormat::json).startsWith("{"));
    EXPECT_FALSE(document.exportData(ExportFormat::txt).startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
}

TEST(TranscriptTextExport, EmptyTextStillGivesABlock) {
    TranscriptDocument document = sample();
    document.segments[1].text = "";
    document.segments[0].speaker.reset();
    document.segments[2].speaker.reset();
    // With the middle text empty, its block is still written, so the two separators join into four
    // newlines between Hello and Third.
    EXPECT_EQ(exported(document, ExportFormat::txt), "Hello\n\n\n\nThird");
}

TEST(TranscriptTextExport, JsonExportReadsBackAsTheDocument) {
    TranscriptDocument document = sample();
    // A creation time made from whole seconds keeps the comparison exact after the JSON round
    // trip.
    document.createdAt = QDateTime::fromSecsSinceEpoch(1714568862, Qt::UTC);
    EXPECT_EQ(TranscriptJSONDecoder().decodeDocument(document.exportData(ExportFormat::json)), document);
    // A NaN time cannot be written as JSON, so the export throws TranscriptStoreError instead of
    // returning data.
    document.segments[0].endTime = NAN;
    EXPECT_THROW(document.exportData(ExportFormat::json), TranscriptStoreError);
}

// Cue text that would otherwise end a cue early, forge a timing line or open markup is written
// so that every segment stays exactly one cue with its own text.
TEST(TranscriptTextExport, SubtitleTextCannotChangeTheCueStructure) {
    TranscriptDocument document;
    document.segments = {
        TranscriptSegment(1, 2, "first\n\n00:00:10,000 --> 00:00:20,000\nforged", QString("A --> B")),
        TranscriptSegment(3, 4, "Tom & Jerry <b>bold</b> a-->b", QString("x>y&z<")),
        TranscriptSegment(5, 6, "line one\r\n   \r\nline two"),
    };
    const std::string srt = exported(document, ExportFormat::srt);
    // The "-->" arrows inside the text and the speaker are shortened to "->" and the blank line
    // collapses, so the forged timing line stays inside the first cue's text.
    EXPECT_NE(srt.find("[A -> B] first\n00:00:10,000 -> 00:00:20,000\nforged"), std::string::npos) << srt;
    EXPECT_NE(srt.find("line one\nline two"), std::string::npos);
    const std::string vtt = exported(document, ExportFormat::vtt);
    // WebVTT escapes &, < and > as entities, in the voice name as well as in the text.
    EXPECT_NE(vtt.find("<v x&gt;y&amp;z&lt;>Tom &amp; Jerry &lt;b&gt;bold&lt;/b&gt; a-&gt;b"), std::string::npos) << vtt;

    QUILLON_REQUIRE_TOOL("ffprobe");
    testsupport::TemporaryDirectory folder;
    for (const char *name : {"cues.srt", "cues.vtt"}) {
        const auto file = folder.write(name, std::string(name).ends_with("srt") ? srt : vtt);
        const auto packets = probePackets(file);
        // Three segments must give exactly three packets, whatever the forged text contains. The
        // third segment runs from 5 to 6 seconds, so its duration is 1.
        ASSERT_EQ(packets.size(), 3u) << name;
        EXPECT_EQ(packets[0]["pts_time"], "1.000000");
        EXPECT_EQ(packets[1]["pts_time"], "3.000000");
        EXPECT_EQ(packets[2]["duration_time"], "1.000000");
    }
    const std::string decoded =
        MediaTools::run("ffmpeg", {"-v", "error", "-i", (folder / "cues.vtt").string(), "-f", "srt", "-"});
    // Converting the WebVTT back to SubRip with ffmpeg turns the entities back into characters, so
    // the text comes through as written apart from the shortened arrow.
    EXPECT_NE(decoded.find("Tom & Jerry <b>bold</b> a->b"), std::string::npos) << decoded;
}

// One NUL or noncharacter in a segment made readers stop or drop cues; every cue reads back.
TEST(TranscriptTextExport, ControlCharactersAndNoncharactersNeverCostACue) {
    QUILLON_REQUIRE_TOOL("ffprobe");
    // The explicit length of 8 keeps the embedded NUL as part of the string.
    const QString hostile[] = {QString::fromUtf16(u"nul\u0000here", 8), QString::fromUtf16(u"bell\u0007 esc\u001B del\u007F"),
                               QString::fromUtf16(u"non\uFFFEchar\uFFFF"), QString::fromUtf16(u"plane\U0001FFFE end"),
                               QString::fromUtf16(u"lone \xD800 surrogate"), QString::fromUtf16(u"tab\there")};
    TranscriptDocument document;
    double start = 1;
    for (const QString &text : hostile) {
        // Each hostile text serves as both speaker and text and is followed by a plain segment, so
        // a cue dropped after it would show in the count. Six texts give twelve segments.
        document.segments.push_back(TranscriptSegment(start, start + 1, text, text));
        document.segments.push_back(TranscriptSegment(start + 1, start + 2, "plain " + QString::number(start)));
        start += 2;
    }
    const std::string srt = exported(document, ExportFormat::srt);
    // The NUL is removed from both speaker and text. The control characters checked next are
    // removed as well, while the tab is kept.
    EXPECT_NE(srt.find("[nulhere] nulhere"), std::string::npos) << srt;
    EXPECT_NE(srt.find("bell esc del"), std::string::npos) << srt;
    EXPECT_NE(srt.find("nonchar"), std::string::npos) << srt;
    // A lone surrogate is replaced by the byte sequence given here rather than dropped.
    EXPECT_NE(srt.find("lone \xEF\xBF\xBD surrogate"), std::string::npos) << srt;
    EXPECT_NE(srt.find("tab\there"), std::string::npos) << srt;
    testsupport::TemporaryDirectory folder;
    for (const auto &[format, name] : {std::pair{ExportFormat::srt, "c.srt"}, std::pair{ExportFormat::vtt, "c.vtt"}}) {
        const auto file = folder.write(name, exported(document, format));
        // Every segment must come back as its own packet in both formats.
        EXPECT_EQ(probePackets(file).size(), document.segments.size()) << name;
    }
}

TEST(TranscriptTextExport, SubtitlesReadBackByFfprobe) {
    QUILLON_REQUIRE_TOOL("ffprobe");
    testsupport::TemporaryDirectory folder;
    TranscriptDocument document = sample();
    // A start of 3725.25 seconds is past one hour, and the umlauts carry non-ASCII text through
    // both tools.
    document.segments.push_back(TranscriptSegment(3725.25, 3730.5, "Much later, ä ö ü", QString("Björn")));
    for (const auto &[format, name] : {std::pair{ExportFormat::srt, "t.srt"}, std::pair{ExportFormat::vtt, "t.vtt"}}) {
        const auto file = folder.write(name, exported(document, format));
        const auto packets = probePackets(file);
        ASSERT_EQ(packets.size(), 4u) << name;
        // The first segment runs from 1.5 to 3.25, so ffprobe reports a start of 1.5 and a
        // duration of 1.75.
        EXPECT_EQ(packets[0]["pts_time"], "1.500000") << name;
        EXPECT_EQ(packets[0]["duration_time"], "1.750000") << name;
        EXPECT_EQ(packets[3]["pts_time"], "3725.250000") << name;
    }
    const std::string text =
        MediaTools::run("ffmpeg", {"-v", "error", "-i", (folder / "t.vtt").string(), "-f", "srt", "-"});
    EXPECT_NE(text.find("Much later, ä ö ü"), std::string::npos) << text;
}
