/*
 * Tests SummaryPdfLayout's pagination and run styling directly on a 72-dpi QPdfWriter. It then
 * checks PDFs from SummaryDocumentWriter::writePDF with the pdfinfo, pdftotext and pdffonts tools,
 * which each such test requires first. In a layout, the summary's blocks follow three leading
 * paragraphs, so block i is paragraph 3 + i. Pages report character offsets that must tile the
 * whole text without gaps; expectEveryCharacterOnAPage checks this after most layouts.
 */
#include "QuillonDesk/Model/SummaryDocumentWriter.h"
#include "QuillonDesk/Model/SummaryPdfLayout.h"

#include "QtTestApplication.h"

#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"

#include <QBuffer>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <regex>

using namespace quillon;
using testsupport::MediaTools;

namespace {

class SummaryPdf : public ::testing::Test {
protected:
    // Fonts and the PDF writer need the Qt application, so it is created before any layout.
    void SetUp() override { tests::testApplication(); }

    // Lays a summary out on a PDF device like the writer does, so the pages can be inspected.
    SummaryPdfLayout layoutOf(const QString &summary) {
        // The buffer and writer are kept in members because the returned layout refers to the
        // writer. A resolution of 72 makes one device unit one point, so indents below compare in
        // points.
        buffer_ = std::make_unique<QBuffer>();
        buffer_->open(QIODevice::WriteOnly);
        writer_ = std::make_unique<QPdfWriter>(buffer_.get());
        writer_->setResolution(72);
        return SummaryPdfLayout("Title", "Summary", "Created: now   Language: English", SummaryBlock::parse(summary),
                                writer_.get());
    }

    // Returns the first page holding a line of the paragraph, or -1 when no page does.
    static int pageOf(const SummaryPdfLayout &layout, int paragraph) {
        for (size_t page = 0; page < layout.pages().size(); ++page)
            for (const auto &line : layout.pages()[page].lines)
                if (line.paragraph == paragraph)
                    return static_cast<int>(page);
        return -1;
    }

    // Each page must start where the previous one ended and hold at least one line, and the spans
    // must add up to textLength. A dropped or repeated character would break the sum.
    static void expectEveryCharacterOnAPage(const SummaryPdfLayout &layout) {
        int covered = 0, expectedStart = 0;
        for (const auto &page : layout.pages()) {
            EXPECT_EQ(page.textStart, expectedStart);
            EXPECT_FALSE(page.lines.empty());
            covered += page.textEnd - page.textStart;
            expectedStart = page.textEnd;
        }
        EXPECT_EQ(covered, layout.textLength());
    }

    // Each filler ends in a blank line, so it is a paragraph of its own and shifts later content
    // by one paragraph.
    static QString fillers(int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QStringLiteral("Filler paragraph %1.\n\n").arg(i);
        return text;
    }

    // Members are destroyed in reverse order, so the writer goes before the buffer it writes into.
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QPdfWriter> writer_;
};

std::string pdfInfo(const std::filesystem::path &pdf) { return MediaTools::run("pdfinfo", {pdf.string()}); }

int pageCount(const std::string &info) {
    // Reads N from "Pages: N" in the pdfinfo output, or gives -1 when that line is absent.
    std::smatch match;
    return std::regex_search(info, match, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(match[1]) : -1;
}

std::string pageText(const std::filesystem::path &pdf, int page) {
    const std::string number = std::to_string(page);
    // "-f" and "-l" limit extraction to one page, and "-" sends the text to standard output.
    return MediaTools::run("pdftotext", {"-f", number, "-l", number, pdf.string(), "-"});
}

TranscriptDocument sample() {
    TranscriptDocument document;
    document.title = "Weekly sync";
    // The PDF shows this code as "German (Austria)".
    document.languageCode = "de-AT";
    return document;
}

} // namespace

TEST_F(SummaryPdf, HeadingWithAShortSentenceNeverEndsAPage) {
    bool movedAtLeastOnce = false;
    // Sweeping 20..39 fillers moves the heading across the end of the first page. The heading must
    // always share a page with its sentence, and at least one count must push it to the top of
    // page 2.
    for (int count = 20; count < 40; ++count) {
        const SummaryPdfLayout layout = layoutOf(fillers(count) + "# Heading\n\nShort sentence.");
        // Three leading paragraphs plus `count` fillers put the heading at 3 + count and its
        // sentence right after it.
        const int heading = 3 + count;
        ASSERT_TRUE(layout.paragraphs()[heading].isHeading);
        EXPECT_EQ(pageOf(layout, heading), pageOf(layout, heading + 1)) << count;
        const auto &pages = layout.pages();
        if (pages.size() > 1 && pages[1].lines.front().paragraph == heading)
            movedAtLeastOnce = true;
        expectEveryCharacterOnAPage(layout);
    }
    EXPECT_TRUE(movedAtLeastOnce);
}

TEST_F(SummaryPdf, HeadingFollowedByLongTextStaysOnItsPage) {
    const QString longText = QString("word ").repeated(200);
    bool splitAfterHeading = false;
    for (int count = 20; count < 40; ++count) {
        const SummaryPdfLayout layout = layoutOf(fillers(count) + "# Heading\n\n" + longText);
        const int heading = 3 + count;
        const int headingPage = pageOf(layout, heading);
        const auto &page = layout.pages()[static_cast<size_t>(headingPage)];
        // The +1 counts the separator after the heading, so headingEnd is the offset where the
        // long paragraph starts.
        const int headingEnd = layout.paragraphs()[heading].textStart + layout.paragraphs()[heading].text.size() + 1;
        // A heading that is not at the top of its page may stay only when more than
        // headingKeepCharacters of text follow it there. The flag shows that the long paragraph
        // did continue on the next page at least once.
        if (page.lines.front().paragraph != heading) {
            EXPECT_GT(page.textEnd - headingEnd, SummaryPdfLayout::headingKeepCharacters) << count;
            if (layout.pages().size() > static_cast<size_t>(headingPage + 1) &&
                layout.pages()[headingPage + 1].lines.front().paragraph == heading + 1)
                splitAfterHeading = true;
        }
        expectEveryCharacterOnAPage(layout);
    }
    EXPECT_TRUE(splitAfterHeading);
}

TEST_F(SummaryPdf, PagesOfHeadingsOnlyStillMakeProgress) {
    QString text;
    // 120 wrapping headings, each kept with the next, must still spread over pages without
    // dropping text.
    for (int i = 0; i < 120; ++i)
        text += QStringLiteral("# Heading number %1 that is rather long and wraps across the width of the page\n").arg(i);
    const SummaryPdfLayout layout = layoutOf(text);
    EXPECT_GT(layout.pages().size(), 3u);
    expectEveryCharacterOnAPage(layout);
}

TEST_F(SummaryPdf, UnbreakableTextIsNeverDropped) {
    // 30000 characters with no break point still have to be split across pages.
    const SummaryPdfLayout layout = layoutOf(QString(30000, 'x'));
    EXPECT_GT(layout.pages().size(), 1u);
    expectEveryCharacterOnAPage(layout);
}

TEST_F(SummaryPdf, MarkersAndRunStyles) {
    const SummaryPdfLayout layout = layoutOf("7. seventh\n- bullet\n> quoted `code` end");
    const auto &paragraphs = layout.paragraphs();
    // Three blocks give six paragraphs. The number keeps its "." with two spaces after it, and "-"
    // becomes a bullet sign. The first-line indent of 12 and head indent of 28 hang wrapped lines
    // after the marker.
    ASSERT_EQ(paragraphs.size(), 6u);
    EXPECT_EQ(paragraphs[3].text, "7.  seventh");
    EXPECT_EQ(paragraphs[3].firstLineIndent, 12);
    EXPECT_EQ(paragraphs[3].headIndent, 28);
    EXPECT_EQ(paragraphs[4].text, "\u2022  bullet");
    const auto &quote = paragraphs[5];
    // The quote has three format ranges: italic text, upright monospace code at about 10.34 pt,
    // then italic again, with an 18-point tail indent.
    ASSERT_EQ(quote.formats.size(), 3);
    EXPECT_TRUE(quote.formats[0].format.font().italic());
    EXPECT_FALSE(quote.formats[1].format.font().italic());
    EXPECT_EQ(quote.formats[1].format.font().family(), "DejaVu Sans Mono");
    EXPECT_NEAR(quote.formats[1].format.font().pointSizeF(), 10.34, 0.01);
    EXPECT_TRUE(quote.formats[2].format.font().italic());
    EXPECT_EQ(quote.tailIndent, 18);
}

// Controls (but tab and line breaks), DEL and noncharacters carry nothing a reader can use: the
// PDF leaves them out, as the other writers do, instead of drawing boxes or replacement marks.
TEST_F(SummaryPdf, ControlsAndNoncharactersAreLeftOut) {
    struct Case {
        QString summary;
        QString shown;
    };
    const std::vector<Case> cases{
        {QString("a") + QChar(0x01) + "b" + QChar(0x1B) + "c" + QChar(0x1F) + "d", "abcd"},
        {QString("del") + QChar(0x7F) + "ete", "delete"},
        {QString("tab\tkept"), "tab\tkept"},
        {QString::fromUtf16(u"non\uFDD0char\uFDEFacters\uFFFE\uFFFF end"), "noncharacters end"},
        {QString::fromUtf16(u"plane\U0001FFFE one\U0010FFFF end"), "plane one end"},
        {QString("lone ") + QChar(0xD800) + " surrogate", QString::fromUtf16(u"lone \uFFFD surrogate")},
    };
    for (const auto &item : cases) {
        const SummaryPdfLayout layout = layoutOf(item.summary);
        // Each summary is one paragraph, so the last paragraph holds its cleaned text; a lone
        // surrogate becomes U+FFFD rather than vanishing.
        EXPECT_EQ(layout.paragraphs().back().text, item.shown) << item.summary.toStdString();
    }
}

TEST_F(SummaryPdf, SingleParagraphIsOneLetterPage) {
    QUILLON_REQUIRE_TOOL("pdfinfo");
    QUILLON_REQUIRE_TOOL("pdftotext");
    testsupport::TemporaryDirectory folder;
    const auto pdf = folder.write(
        "summary.pdf",
        SummaryDocumentWriter::writePDF(sample(), SummaryStyle::shortBrief, "One short paragraph.").toStdString());
    const std::string info = pdfInfo(pdf);
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page size:\s+612 x 792 pts \(letter\))"))) << info;
    EXPECT_EQ(pageCount(info), 1);
    const std::string text = pageText(pdf, 1);
    EXPECT_NE(text.find("Weekly sync"), std::string::npos) << text;
    EXPECT_NE(text.find("German (Austria)"), std::string::npos) << text;
    EXPECT_NE(text.find("One short paragraph."), std::string::npos) << text;
    // "\s+" allows for the spacing pdftotext puts around the footer's bullet.
    EXPECT_TRUE(std::regex_search(text, std::regex("Quillon\\s+\u2022\\s+Page 1"))) << text;

    // Geometry: the title starts at the one-inch left margin and the top of the text frame; the
    // footer's right end meets the right margin (612 - 72) with its baseline 40 points above the bottom.
    const std::string boxes = MediaTools::run("pdftotext", {"-bbox", pdf.string(), "-"});
    // Groups 1..4 capture xMin, yMin, xMax and yMax, and group 5 the word. The first word is
    // expected to be the title and the last the page number.
    const std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    std::vector<std::smatch> words;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back(*it);
    ASSERT_GE(words.size(), 4u);
    EXPECT_EQ(words.front()[5], "Weekly");
    EXPECT_NEAR(std::stod(words.front()[1]), 72, 0.5);
    EXPECT_NEAR(std::stod(words.front()[2]), 72, 3);
    EXPECT_EQ(words.back()[5], "1");
    EXPECT_NEAR(std::stod(words.back()[3]), 540, 0.5);
    EXPECT_NEAR(std::stod(words.back()[4]), 752, 4);
}

TEST_F(SummaryPdf, LongSummaryNumbersEveryPage) {
    QUILLON_REQUIRE_TOOL("pdfinfo");
    QUILLON_REQUIRE_TOOL("pdftotext");
    QString summary;
    for (int i = 1; i <= 60; ++i)
        summary += QStringLiteral("## Section %1\nParagraph %1 with **bold**, *italic* and `code` words that go on "
                                  "long enough to wrap over more than a single line of the page.\n\n")
                       .arg(i);
    testsupport::TemporaryDirectory folder;
    const auto pdf = folder.write(
        "long.pdf", SummaryDocumentWriter::writePDF(sample(), SummaryStyle::detailedBrief, summary).toStdString());
    const int pages = pageCount(pdfInfo(pdf));
    // The fixture's layout must paginate exactly as the writer did, so the layout tests above
    // speak for real PDFs.
    EXPECT_EQ(static_cast<size_t>(pages), layoutOf(summary).pages().size());
    ASSERT_GT(pages, 2);
    for (int page = 1; page <= pages; ++page) {
        const std::string text = pageText(pdf, page);
        // "\b" keeps "Page 1" from matching the footer of page 10 or 12.
        EXPECT_TRUE(std::regex_search(text, std::regex("Quillon\\s+\u2022\\s+Page " + std::to_string(page) + "\\b")))
            << "page " << page << ": " << text;
    }
    // The last section on the last page shows the end of the text was not cut.
    EXPECT_NE(pageText(pdf, pages).find("Section 60"), std::string::npos);
}


// Every script of the offered languages and emoji reach the page through the installed fonts;
// a character no font can show is marked with U+FFFD instead of vanishing.
TEST_F(SummaryPdf, OtherScriptsAreSetAndUnsettableCharactersAreMarked) {
    QUILLON_REQUIRE_TOOL("pdftotext");
    QUILLON_REQUIRE_TOOL("pdffonts");
    testsupport::TemporaryDirectory folder;
    // U+1FA77 and the private-use U+10FFFD are the characters expected as U+FFFD, while the
    // Korean, Japanese and Chinese text must come through intact.
    const QString summary = QString::fromUtf16(u"Korean \uC548\uB155\uD558\uC138\uC694, Japanese \u79C1\u305F\u3061, "
                                               u"Chinese \u6211\u4EEC, Hindi \u0928\u092E\u0938\u094D\u0924\u0947, "
                                               u"emoji \U0001F600, newer \U0001FA77 mark, private \U0010FFFD end.");
    const auto pdf = folder.write(
        "scripts.pdf", SummaryDocumentWriter::writePDF(sample(), SummaryStyle::shortBrief, summary).toStdString());
    const std::string text = pageText(pdf, 1);
    for (const char *piece : {"\uC548\uB155\uD558\uC138\uC694", "\u79C1\u305F\u3061", "\u6211\u4EEC", "end."})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    EXPECT_NE(text.find("newer \uFFFD mark"), std::string::npos) << text;
    EXPECT_NE(text.find("private \uFFFD end."), std::string::npos) << text;
    // The embedded font list must name a CJK font and a Devanagari font.
    const std::string fonts = MediaTools::run("pdffonts", {pdf.string()});
    EXPECT_NE(fonts.find("CJK"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("Devanagari"), std::string::npos) << fonts;
}
