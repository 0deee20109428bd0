/*
 * Tests SummaryDocumentWriter's Word output. documentXML renders parsed summary blocks as
 * WordprocessingML paragraphs, numberingXML gives numbered lists their numbering instances,
 * coreProperties fills the package metadata, and writeDOCX zips all the parts. The XML tests
 * search for exact fragments, so a change in attribute order or in how runs are split fails them.
 * The package test needs the unzip and xmllint tools, and checks the part names and their order,
 * the zip's integrity, and that every part is well-formed XML with a standalone declaration.
 */
#include "QuillonDesk/Model/SummaryDocumentWriter.h"


#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace quillon;
using testsupport::MediaTools;

namespace {

// The order in which the package must list its parts; the package test compares the unzip -Z1
// listing against it line by line.
const std::vector<std::string> summaryParts{
    "[Content_Types].xml", "_rels/.rels",         "docProps/core.xml", "docProps/app.xml",
    "word/document.xml",   "word/styles.xml",     "word/numbering.xml", "word/_rels/document.xml.rels",
    "word/footer1.xml"};

// The "&" in the title tests escaping, and sv-SE appears in the output as "Swedish (Sweden)".
TranscriptDocument sample() {
    TranscriptDocument document;
    document.title = "Weekly & sync";
    document.languageCode = "sv-SE";
    return document;
}

// Uses the meeting-minutes style, so the subtitle run reads "Meeting minutes".
std::string documentXML(const QString &summary) {
    return SummaryDocumentWriter::documentXML(sample(), SummaryStyle::meetingMinutes, SummaryBlock::parse(summary),
                                              QDateTime::currentDateTime())
        .toStdString();
}

std::string unzipped(const std::filesystem::path &file, const std::string &part) {
    // unzip reads member names as wildcard patterns: "[" must be written as a one-character class.
    return MediaTools::run("unzip", {"-p", file.string(), part[0] == '[' ? "[[]" + part.substr(1) : part});
}

} // namespace

TEST(SummaryWord, BlocksBecomeStyledParagraphs) {
    // A level-3 heading, a bullet with a bold label, an inline code span and a quote, one per
    // line.
    const std::string xml = documentXML("### Deep\n- **Owner:** Anna\n`**code**`\n> quoted");
    EXPECT_NE(xml.find("<w:pStyle w:val=\"Subtitle\"/></w:pPr><w:r><w:rPr><w:b/><w:color w:val=\"6E3AA8\"/></w:rPr>"
                       "<w:t>Meeting minutes</w:t>"),
              std::string::npos);
    EXPECT_NE(xml.find("<w:t xml:space=\"preserve\">   Language: </w:t></w:r><w:r><w:rPr></w:rPr>"
                       "<w:t>Swedish (Sweden)</w:t>"),
              std::string::npos);
    EXPECT_NE(xml.find("<w:p><w:pPr><w:pStyle w:val=\"Heading3\"/></w:pPr><w:r><w:rPr></w:rPr><w:t>Deep</w:t>"),
              std::string::npos);
    EXPECT_NE(xml.find("<w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/>"
                       "</w:numPr></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>Owner:</w:t></w:r><w:r><w:rPr></w:rPr>"
                       "<w:t xml:space=\"preserve\"> Anna</w:t></w:r></w:p>"),
              std::string::npos);
    // The inline code run is set in Menlo on a shaded background.
    EXPECT_NE(xml.find("<w:rPr><w:b/><w:rFonts w:ascii=\"Menlo\" w:hAnsi=\"Menlo\"/><w:shd w:val=\"clear\" "
                       "w:color=\"auto\" w:fill=\"F2F4F7\"/></w:rPr><w:t>code</w:t>"),
              std::string::npos);
    EXPECT_NE(xml.find("<w:pStyle w:val=\"Quote\"/></w:pPr><w:r><w:rPr></w:rPr><w:t>quoted</w:t>"), std::string::npos);
    EXPECT_EQ(xml.find("w:docGrid"), std::string::npos);
}

// Word shows the numbers the summary wrote: a list continues across bullets nested in it, and a
// new list starts at the number its first item wrote.
TEST(SummaryWord, NumberedListsShowTheirWrittenNumbers) {
    // The numbered runs are 1-2, then 5-6 after a plain paragraph, then 1, 1, 2 around nested
    // bullets. The three bullets share one bullet list.
    const QString summary = "1. a\n2. b\nBetween\n5. c\n6. d\n- bullet\n1. e\n1. First\n- detail\n- more\n2. Second";
    const std::string xml = documentXML(summary);
    auto count = [&](const std::string &needle) {
        size_t n = 0;
        for (auto at = xml.find(needle); at != std::string::npos; at = xml.find(needle, at + 1))
            ++n;
        return n;
    };
    // All three bullets share numbering instance 1.
    EXPECT_EQ(count("<w:numId w:val=\"1\"/>"), 3u);
    EXPECT_EQ(count("<w:numId w:val=\"2\"/>"), 2u);
    EXPECT_EQ(count("<w:numId w:val=\"3\"/>"), 2u);
    // "1. e" after "6. d" starts anew; "1. First" is adjacent to it, so the same list; "2. Second"
    // follows its nested bullets with the next number.
    EXPECT_EQ(count("<w:numId w:val=\"4\"/>"), 3u);
    EXPECT_EQ(count("<w:numId w:val=\"5\"/>"), 0u);
    // Instance 1 uses the bullet definition. Instance 2 starts at 1 and needs no override, while
    // instances 3 and 4 restart the numbered definition at 5 and at 1.
    const std::string numbering = SummaryDocumentWriter::numberingXML(SummaryBlock::parse(summary)).toStdString();
    EXPECT_NE(numbering.find("<w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/></w:num>"
                             "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"2\"/></w:num>"
                             "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"2\"/><w:lvlOverride w:ilvl=\"0\">"
                             "<w:startOverride w:val=\"5\"/></w:lvlOverride></w:num>"
                             "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"2\"/><w:lvlOverride w:ilvl=\"0\">"
                             "<w:startOverride w:val=\"1\"/></w:lvlOverride></w:num>\n"),
              std::string::npos)
        << numbering;
    // A list that begins at 3 after a plain paragraph gets a start override even though it is the
    // first numbered list.
    EXPECT_NE(SummaryDocumentWriter::numberingXML(SummaryBlock::parse("Intro\n3. c"))
                  .toStdString()
                  .find("<w:num w:numId=\"2\"><w:abstractNumId w:val=\"2\"/><w:lvlOverride w:ilvl=\"0\">"
                        "<w:startOverride w:val=\"3\"/></w:lvlOverride></w:num>"),
              std::string::npos);
}

TEST(SummaryWord, CorePropertiesNameTitleStyleAndExportTime) {
    // A fixed UTC instant, so the modified stamp can be compared exactly.
    const QDateTime exportTime = QDateTime::fromSecsSinceEpoch(1714568862, Qt::UTC);
    const std::string core =
        SummaryDocumentWriter::coreProperties(sample(), SummaryStyle::shortBrief, exportTime).toStdString();
    // "&" is escaped, and the shortBrief title joins the document title and "Summary" with an en
    // dash.
    EXPECT_NE(core.find("<dc:title>Weekly &amp; sync \u2013 Summary</dc:title>"), std::string::npos);
    EXPECT_NE(core.find("<dc:creator>Quillon</dc:creator><cp:lastModifiedBy>Quillon</cp:lastModifiedBy>"),
              std::string::npos);
    EXPECT_NE(core.find(">2024-05-01T13:07:42Z</dcterms:modified>"), std::string::npos);
}

TEST(SummaryWord, PackageUnzipsAndEveryPartIsWellFormed) {
    QUILLON_REQUIRE_TOOL("unzip");
    QUILLON_REQUIRE_TOOL("xmllint");
    testsupport::TemporaryDirectory folder;
    // BEL and U+FFFE are not allowed in XML 1.0, so xmllint passing every part shows the writer
    // keeps them out of the text.
    const QString summary = QString("# Heading\nText with ctrl") + QChar(0x7) + " and " + QChar(0xFFFE) +
                            "\n1. one\n- two\n> three";
    const auto file = folder.write(
        "summary.docx", SummaryDocumentWriter::writeDOCX(sample(), SummaryStyle::detailedBrief, summary).toStdString());
    // unzip -t checks the archive's integrity.
    EXPECT_NE(MediaTools::run("unzip", {"-t", file.string()}).find("No errors detected"), std::string::npos);
    std::string listing;
    for (const std::string &part : summaryParts)
        listing += part + "\n";
    EXPECT_EQ(MediaTools::run("unzip", {"-Z1", file.string()}), listing);
    int index = 0;
    for (const std::string &part : summaryParts) {
        const std::string xml = unzipped(file, part);
        EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n")) << part;
        // Each part is written to its own numbered file because xmllint reads from a path.
        const auto extracted = folder.write("parts/" + std::to_string(index++) + ".xml", xml);
        EXPECT_NO_THROW(MediaTools::run("xmllint", {"--noout", extracted.string()})) << part;
    }
    // The footer carries the product name and the page label.
    EXPECT_NE(unzipped(file, "word/footer1.xml").find("Quillon  \u2022  Page "), std::string::npos);
}
