// Reads the Word and RTF exports back through the office suite, the way people open them. The
// suite takes seconds to start, so every document is converted to plain text in one run.
#include "QuillonDesk/Model/SummaryDocumentWriter.h"
#include "QuillonDesk/Model/TranscriptDocxWriter.h"
#include "QuillonDesk/Model/TranscriptRTF.h"

#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

using namespace quillon;
using testsupport::MediaTools;
namespace fs = std::filesystem;

namespace {

TranscriptDocument transcript() {
    TranscriptDocument document;
    document.title = " Möte & <plan> {1} \\par ";
    document.createdAt = QDateTime::fromSecsSinceEpoch(1714568862, Qt::UTC);
    document.languageCode = "sv-SE";
    document.segments = {TranscriptSegment(3725, 3730, "A&B <c> \"d\" 'e' &amp;", QString("Anna")),
                         TranscriptSegment(3730, 3740, QString("nul") + QChar(0) + "esc" + QChar(0x1B) + "\ttab\nline {\\b}"),
                         TranscriptSegment(3740, 3745, QString::fromUtf16(u"lone \xD800" u"X kept \U0001F600 after"))};
    return document;
}

TranscriptDocument summaryDocument() {
    TranscriptDocument document;
    document.title = "Weekly sync";
    document.languageCode = "en-US";
    return document;
}

class OfficeReadBack : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!MediaTools::has("soffice"))
            return;
        folder_ = new testsupport::TemporaryDirectory("quillon-office");
        const std::map<std::string, QByteArray> documents{
            {"transcript.docx", TranscriptDocxWriter::write(transcript())},
            {"transcript.rtf", TranscriptRTF::attributedString(transcript())},
            {"lists.docx", SummaryDocumentWriter::writeDOCX(summaryDocument(), SummaryStyle::shortBrief,
                                                            "1. a\n2. b\nBetween\n5. c\n6. d\nAfter\n1. First step\n"
                                                            "- detail\n- more\n2. Second step\n3. Third step")},
        };
        std::vector<std::string> arguments{"--headless", "-env:UserInstallation=file://" + (*folder_ / "profile").string(),
                                           "--convert-to", "txt:Text (encoded):UTF8", "--outdir",
                                           (*folder_ / "text").string()};
        for (const auto &[name, bytes] : documents)
            arguments.push_back(folder_->write(name, bytes.toStdString()).string());
        MediaTools::run("soffice", arguments);
        for (const auto &[name, bytes] : documents) {
            std::ifstream file(*folder_ / "text" / (fs::path(name).stem().string() + ".txt"));
            std::stringstream text;
            text << file.rdbuf();
            texts_[name] = text.str();
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override { QUILLON_REQUIRE_TOOL("soffice"); }

    static const std::string &text(const std::string &name) { return texts_[name]; }

private:
    static inline testsupport::TemporaryDirectory *folder_ = nullptr;
    static inline std::map<std::string, std::string> texts_;
};

} // namespace

TEST_F(OfficeReadBack, TranscriptWordKeepsEveryWord) {
    const std::string &docx = text("transcript.docx");
    EXPECT_NE(docx.find("Möte & <plan> {1} \\par"), std::string::npos) << docx;
    // The reader keeps the run of spaces before the time as spaces of its own widths (U+2006).
    EXPECT_TRUE(std::regex_search(docx, std::regex("Anna( |\xE2\x80\x86)+62:05"))) << docx;
    EXPECT_NE(docx.find("nulesc\ttab\nline {\\b}"), std::string::npos) << docx;
    EXPECT_NE(docx.find("lone \xEF\xBF\xBDX kept \xF0\x9F\x98\x80 after"), std::string::npos) << docx;
    EXPECT_NE(docx.find("A&B <c> \"d\" 'e' &amp;"), std::string::npos) << docx;
}

TEST_F(OfficeReadBack, TranscriptRTFKeepsEveryWord) {
    const std::string &rtf = text("transcript.rtf");
    EXPECT_NE(rtf.find("Möte & <plan> {1} \\par"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("line {\\b}"), std::string::npos) << rtf;
    // The character after a lone UTF-16 half is kept, and one beyond the basic plane is whole.
    EXPECT_NE(rtf.find("lone \xEF\xBF\xBDX kept \xF0\x9F\x98\x80 after"), std::string::npos) << rtf;
}

// The reader shows the numbers the summary wrote: a new list starts at its first number, and a
// list continues after the bullets nested in it.
TEST_F(OfficeReadBack, SummaryWordListsShowTheirWrittenNumbers) {
    const std::string &lists = text("lists.docx");
    for (const char *item : {"1. a", "2. b", "5. c", "6. d", "1. First step", "2. Second step", "3. Third step"})
        EXPECT_TRUE(std::regex_search(lists, std::regex(std::string("(^|\\s)") + item))) << item << "\n" << lists;
}
