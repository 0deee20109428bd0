/*
 * Tests for the .docx package writer. The XML of the document body, core properties and styles is
 * checked by substring against one sample document, whose title, language and text hold XML
 * specials and control characters. escapeXML is also fed text directly to check escaping and
 * repair. Finally the whole package is written to disk and checked with the external unzip and
 * xmllint tools.
 */
#include "QuillonDesk/Model/Iso8601.h"
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Model/TranscriptDocxWriter.h"


#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"


#include <gtest/gtest.h>

using namespace quillon;
using testsupport::MediaTools;

namespace {

// The exact parts and their order in the archive; the listing check compares against this order,
// so a new part must be added here in place.
const std::vector<std::string> transcriptParts{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml",
                                               "docProps/app.xml",    "word/document.xml", "word/styles.xml",
                                               "word/_rels/document.xml.rels", "word/footer1.xml"};

TranscriptDocument sample() {
    TranscriptDocument document;
    // Leading and trailing spaces plus &, < and > exercise both escaping and xml:space; the quote
    // in the language code exercises attribute escaping.
    document.title = " Möte & <plan> ";
    document.createdAt = QDateTime::fromSecsSinceEpoch(1714568862, Qt::UTC);
    document.languageCode = "sv\"SE";
    document.segments = {TranscriptSegment(3725, 3730, "A&B <c> \"d\" 'e' &amp;", QString("Anna")),
                         TranscriptSegment(3730, 3740, QString("nul") + QChar(0) + "esc" + QChar(0x1B) + "\ttab\nline")};
    return document;
}

} // namespace

TEST(TranscriptDocxWriter, RunsEscapeAndPreserveSpaces) {
    const std::string xml = TranscriptDocxWriter::documentXML(sample()).toStdString();
    // Because the title has leading and trailing spaces, its run carries xml:space="preserve"; it
    // is written as a bold run in the Title paragraph style.
    EXPECT_NE(xml.find("<w:p><w:pPr><w:pStyle w:val=\"Title\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr>"
                       "<w:t xml:space=\"preserve\"> Möte &amp; &lt;plan&gt; </w:t></w:r></w:p>"),
              std::string::npos);
    // Quotes and apostrophes are escaped as well, and an existing entity is escaped again rather
    // than passed through.
    EXPECT_NE(xml.find("<w:t>A&amp;B &lt;c&gt; &quot;d&quot; &apos;e&apos; &amp;amp;</w:t>"), std::string::npos);
    // The NUL and escape characters vanish, and tab and newline stay literal.
    EXPECT_NE(xml.find("<w:t>nulesc\ttab\nline</w:t>"), std::string::npos);
    // The speaker run is followed by a timestamp run; 3725 seconds formats as "62:05" with three
    // leading spaces, which is why preserve is needed.
    EXPECT_NE(xml.find("<w:r><w:rPr><w:b/><w:color w:val=\"2E74B5\"/></w:rPr><w:t>Anna</w:t></w:r>"
                       "<w:r><w:rPr><w:color w:val=\"777777\"/><w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/>"
                       "<w:sz w:val=\"19\"/><w:szCs w:val=\"19\"/></w:rPr><w:t xml:space=\"preserve\">   62:05</w:t>"),
              std::string::npos);
    // The second segment has no speaker and is labelled with the fallback "Speaker".
    EXPECT_NE(xml.find("<w:t>Speaker</w:t>"), std::string::npos);
    EXPECT_NE(xml.find("<w:t xml:space=\"preserve\">Speakers: </w:t></w:r><w:r><w:rPr></w:rPr><w:t>1</w:t>"),
              std::string::npos);
    // The sample has no engine name, so no engine line is written; with segments present, the
    // empty placeholder is absent too.
    EXPECT_EQ(xml.find("Engine"), std::string::npos);
    EXPECT_EQ(xml.find("No transcribed text."), std::string::npos);
    // Text with only inner spaces passes through escapeXML unchanged.
    EXPECT_EQ(TranscriptDocxWriter::escapeXML("inner space"), "inner space");
}

TEST(TranscriptDocxWriter, BrokenTextIsRepairedForXml) {
    const QString broken = QString::fromUtf8("bad \xC3\x28 utf8") + QChar(0xFFFE) + QChar(0xFFFF) + QChar(0xD800) +
                           "x" + QChar(0xDC00) + QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString escaped = TranscriptDocxWriter::escapeXML(broken);
    // Each piece that is not valid XML text becomes one U+FFFD, including the lone halves 0xD800
    // and 0xDC00, while the valid four-byte character at the end is kept whole.
    EXPECT_EQ(escaped, QString("bad \uFFFD( utf8\uFFFD\uFFFD\uFFFDx\uFFFD") + QString::fromUtf8("\xF0\x9F\x98\x80"));
}

TEST(TranscriptDocxWriter, EmptyTranscriptAndEngineLines) {
    TranscriptDocument document;
    document.title = "Empty";
    document.engineName = "Whisper";
    const std::string xml = TranscriptDocxWriter::documentXML(document).toStdString();
    // With no segments, an italic placeholder paragraph in the Normal style stands in for the
    // transcript.
    EXPECT_NE(xml.find("<w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:rPr><w:i/></w:rPr><w:t>No transcribed text.</w:t>"),
              std::string::npos);
    EXPECT_NE(xml.find("<w:t>Whisper</w:t>"), std::string::npos);
    // Zero duration and zero words still produce the duration line, joined by a middle dot.
    EXPECT_NE(xml.find("<w:t>00:00 \u00B7 0 words</w:t>"), std::string::npos);

    // The header names the system recognizer as the window does; the stored name is unchanged.
    document.engineName = "Apple Speech + Whisper";
    document.modelIdentifier = "base";
    const std::string live = TranscriptDocxWriter::documentXML(document).toStdString();
    // When a model identifier is set, it follows the engine's display name after a middle dot.
    EXPECT_NE(live.find("<w:t>System Speech + Whisper \u00B7 base</w:t>"), std::string::npos) << live;
    EXPECT_EQ(live.find("Apple"), std::string::npos);
    EXPECT_EQ(document.engineName, "Apple Speech + Whisper");
}

TEST(TranscriptDocxWriter, CorePropertiesCarryTheCreationTime) {
    const std::string core = TranscriptDocxWriter::coreProperties(sample()).toStdString();
    // Created and modified both carry the document's creation time in UTC, to whole seconds.
    EXPECT_NE(core.find("<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-05-01T13:07:42Z</dcterms:created>"),
              std::string::npos);
    EXPECT_NE(core.find("<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2024-05-01T13:07:42Z</dcterms:modified>"),
              std::string::npos);
    EXPECT_NE(core.find("<dc:title> Möte &amp; &lt;plan&gt; </dc:title>"), std::string::npos);
    // stylesXML escapes the quote in the language attribute value.
    EXPECT_NE(TranscriptDocxWriter::stylesXML("sv\"SE").indexOf("<w:lang w:val=\"sv&quot;SE\"/>"), -1);
}

TEST(TranscriptDocxWriter, PackageUnzipsAndEveryPartIsWellFormed) {
    QUILLON_REQUIRE_TOOL("unzip");
    QUILLON_REQUIRE_TOOL("xmllint");
    testsupport::TemporaryDirectory folder;
    TranscriptDocument document = sample();
    // An extra segment with a noncharacter and a lone high surrogate means the written package
    // must still repair its text to stay well-formed.
    document.segments.push_back(TranscriptSegment(1, 2, QString("odd") + QChar(0xFFFF) + QChar(0xDBFF) + "end"));
    const auto file = folder.write("transcript.docx", TranscriptDocxWriter::write(document).toStdString());
    // unzip -t checks every member's data against its stored checksum.
    EXPECT_NE(MediaTools::run("unzip", {"-t", file.string()}).find("No errors detected"), std::string::npos);
    std::string expectedListing;
    for (const std::string &part : transcriptParts)
        expectedListing += part + "\n";
    // -Z1 lists bare member names one per line, pinning both the names and their order.
    EXPECT_EQ(MediaTools::run("unzip", {"-Z1", file.string()}), expectedListing);
    for (const std::string &part : transcriptParts) {
        // unzip reads member names as wildcard patterns: "[" must be written as a one-character class.
        const std::string pattern = part[0] == '[' ? "[[]" + part.substr(1) : part;
        const std::string xml = MediaTools::run("unzip", {"-p", file.string(), pattern});
        // Every part starts with the standalone UTF-8 declaration and a newline, and has no
        // trailing newline.
        EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n")) << part;
        EXPECT_NE(xml.back(), '\n') << part;
        // The part's index in the list names the extracted file, since part names contain slashes
        // and brackets.
        const auto extracted = folder.write("parts/" + std::to_string(&part - transcriptParts.data()) + ".xml", xml);
        EXPECT_NO_THROW(MediaTools::run("xmllint", {"--noout", extracted.string()})) << part;
    }
    const std::string footer = MediaTools::run("unzip", {"-p", file.string(), "word/footer1.xml"});
    // The footer holds a PAGE field, so the reader fills in page numbers.
    EXPECT_NE(footer.find("<w:fldSimple w:instr=\"PAGE\">"), std::string::npos);
    const std::string body = MediaTools::run("unzip", {"-p", file.string(), "word/document.xml"});
    EXPECT_NE(body.find("<w:pgSz w:w=\"12240\" w:h=\"15840\"/>"), std::string::npos);
}
