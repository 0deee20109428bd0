/*
 * Tests summary export naming, the LaTeX preamble and the Markdown-to-LaTeX conversion of body and
 * inline text. Most cases compare latexBody or latexInline with an exact string, so any change in
 * spacing, newlines or escaping order breaks them. Many inputs carry file or shell commands, caret
 * pairs, control characters or stray dollars, and expect printed text or a \string guard. The last
 * test compiles a full export with pdflatex and reads the PDF back with pdftotext.
 */
#include "QuillonDesk/Model/SummaryDocumentWriter.h"
#include "QuillonDesk/Model/SummaryExport.h"


#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace quillon;
using testsupport::MediaTools;

namespace {

// Only title and languageCode are set; every other field keeps its default.
TranscriptDocument documentIn(const QString &language, const QString &title = "Weekly sync") {
    TranscriptDocument document;
    document.title = title;
    document.languageCode = language;
    return document;
}

// body converts multi-line Markdown with lists, headings and environments; inlineText converts
// text without block structure.
QString body(const QString &text) { return SummaryDocumentWriter::latexBody(text); }
QString inlineText(const QString &text) { return SummaryDocumentWriter::latexInline(text); }

} // namespace

TEST(SummaryExportNaming, BaseFileNameAndTypes) {
    EXPECT_EQ(SummaryExport::baseFileName(documentIn("en", "a/b:c"), SummaryStyle::meetingMinutes),
              "a-b-c \u2013 Meeting minutes");
    EXPECT_EQ(SummaryExport::baseFileName(documentIn("en", ""), SummaryStyle::shortBrief), " \u2013 Summary");
    EXPECT_EQ(SummaryExport::baseFileName(documentIn("en", "\\?%*|\"<>"), SummaryStyle::detailedBrief),
              "-------- \u2013 Detailed summary");
    EXPECT_EQ(SummaryExport::baseFileName(documentIn("en", QString("a") + QChar(u'\0') + "b"), SummaryStyle::shortBrief),
              "a-b \u2013 Summary");
    // Word and LaTeX types are only checked to be non-empty.
    EXPECT_EQ(SummaryExport::fileType(SummaryExportFormat::pdf), "application/pdf");
    EXPECT_FALSE(SummaryExport::fileType(SummaryExportFormat::word).isEmpty());
    EXPECT_FALSE(SummaryExport::fileType(SummaryExportFormat::latex).isEmpty());
    EXPECT_EQ(fileExtension(SummaryExportFormat::latex), "tex");
}

// Region and letter case don't change the choice here: sv-SE and SV both give swedish, de-AT gives
// ngerman, and fr-FR falls back to english.
TEST(SummaryLaTeX, PreambleAndBabelLanguage) {
    const std::pair<QString, QString> cases[] = {
        {"sv-SE", "swedish"}, {"de-AT", "ngerman"}, {"fr-FR", "english"}, {"en-GB", "english"}, {"SV", "swedish"}};
    for (const auto &[code, babel] : cases) {
        const QString tex =
            QString::fromUtf8(SummaryDocumentWriter::writeLaTeX(documentIn(code), SummaryStyle::shortBrief, "Hi"));
        EXPECT_TRUE(tex.contains("\\usepackage[" + babel + "]{babel}")) << code.toStdString();
    }
    // A title with &, _ and % checks that the PDF metadata and \title are escaped like body text.
    const QString tex = QString::fromUtf8(
        SummaryDocumentWriter::writeLaTeX(documentIn("sv-SE", "R&D_50%"), SummaryStyle::meetingMinutes, "Text"));
    EXPECT_TRUE(tex.startsWith("% Created by Quillon. This file can be uploaded directly to Overleaf.\n"
                               "\\documentclass[11pt,a4paper]{article}\n"));
    EXPECT_TRUE(tex.contains("\\hypersetup{pdftitle={R\\&D\\_50\\%},pdfauthor={Quillon}}"));
    EXPECT_TRUE(tex.contains("\\title{R\\&D\\_50\\%}\n\\author{Quillon}\n\\date{"));
    EXPECT_TRUE(tex.contains("{\\Large\\color{pelPurple}\\textbf{Meeting minutes}}"));
    EXPECT_TRUE(tex.contains("\\noindent\\textcolor{gray}{Language: Swedish (Sweden)}\n\\par\\vspace{1.2em}\n\nText"));
    EXPECT_TRUE(tex.endsWith("Text\n\n\\end{document}"));
}

// Consecutive items of one kind share an environment; switching between bullet and numbered
// markers closes one and opens the next, and both "1." and "2)" count as numbered.
TEST(SummaryLaTeX, ListsHeadingsAndQuotes) {
    EXPECT_EQ(body("- a\n- b\n* c\n1. one\n2) two"),
              "\\begin{itemize}\n\\item a\n\\item b\n\\item c\n\\end{itemize}\n"
              "\\begin{enumerate}\n\\item one\n\\item two\n\\end{enumerate}");
    // In headings and quotes ** becomes \textbf, but underscores around a word are escaped, not
    // made emphasis.
    EXPECT_EQ(body("# Top\n### Deep **x**\n> said _so_"),
              "\\section*{Top}\n\\subsubsection*{Deep \\textbf{x}}\n\\begin{quote}\nsaid \\_so\\_\n\\end{quote}");
    EXPECT_EQ(body("- item\n\ntext"), "\\begin{itemize}\n\\item item\n\\end{itemize}\n\ntext");
}

// Display math is copied except for blank lines, which TeX rejects in math mode; escaping resumes
// after the closing $$.
TEST(SummaryLaTeX, DisplayMathIsCopied) {
    EXPECT_EQ(body("$$\na_1 + b\n\nc^2\n$$\nafter_x"), "$$\na_1 + b\nc^2\n$$\nafter\\_x");
    EXPECT_EQ(body("\\[\nx\n\\]"), "\\[\nx\n\\]");
}

// Outside dollars, \frac and \alpha are wrapped in \ensuremath, \textit becomes \emph and \left,
// \right are stripped; non-breaking spaces become ~ and a thin space a plain space.
TEST(SummaryLaTeX, InlineConversion) {
    const std::pair<QString, QString> cases[] = {
        {"cost $a_b$ and c_d", "cost $a_b$ and c\\_d"},
        {"\\frac{a}{b} x", "\\ensuremath{\\frac{a}{b}} x"},
        {"\\textit{it \\textbf{b}}", "\\emph{it \\textbf{b}}"},
        {"\\left(x\\right)", "(x)"},
        {"50% off", "50\\% off"},
        {"\\%", "\\textbackslash{}\\%"},
        {"*em* and **strong**", "\\emph{em} and \\textbf{strong}"},
        {"`a_b{}`", "\\texttt{a\\_b\\{\\}}"},
        {"~^#&", "\\textasciitilde{}\\textasciicircum{}\\#\\&"},
        {"\\alpha", "\\ensuremath{\\alpha}"},
        {"5:40\u202FAM\u00A0x\u2009y", "5:40~AM~x y"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(inlineText(text), expected) << text.toStdString();
}

// Summaries come from a language model fed with anyone's speech: commands that could read or
// write files or change how TeX reads its input must never run when the export is compiled.
TEST(SummaryLaTeX, UnsafeCommandsAreWrittenAsText) {
    // Outside math an unlisted command is printed via \textbackslash{} with its braces escaped;
    // inside math or an allowed command's argument it is kept behind \string, which typesets its
    // name instead of running it. A doubled backslash is a line break and stays as is.
    const std::pair<QString, QString> cases[] = {
        {"\\input{/etc/passwd}", "\\textbackslash{}input\\{/etc/passwd\\}"},
        {"\\write18{rm -rf ~}", "\\textbackslash{}write18\\{rm -rf \\textasciitilde{}\\}"},
        {"$\\input{x}$", "$\\string\\input{x}$"},
        {"\\frac{\\openout1}{2}", "\\ensuremath{\\frac{\\string\\openout1}{2}}"},
        {"$^^5cinput x$", "$^\\string^5cinput x$"},
        {"$\\\\input$", "$\\\\input$"},
        {"\\textbf{\\catcode`\\@=11}", "\\textbf{\\textbackslash{}catcode`\\textbackslash{}@=11}"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(inlineText(text), expected) << text.toStdString();
    // \section still works in the body while the \input after it gets \string.
    EXPECT_EQ(body("\\section{A}\\input{b}"), "\\section{A}\\string\\input{b}");
    EXPECT_EQ(body("$$\n\\immediate\\write18{ls}\n$$"), "$$\n\\string\\immediate\\string\\write18{ls}\n$$");
}

// TeX turns "^^69" into "i" before it reads a command name, so a caret pair right after a
// backslash would spell \input or \write18 past the allow-list; no two carets are ever written
// side by side, in any place LaTeX is copied.
TEST(SummaryLaTeX, CaretPairsNeverReachTeX) {
    // In a caret run every caret after the first gets \string, so three carets become one plain
    // and two guarded; outside math each becomes \textasciicircum{}.
    const std::pair<QString, QString> inlineCases[] = {
        {"$\\^^69nput{/etc/passwd}$", "$\\string\\^\\string^69nput{/etc/passwd}$"},
        {"$x^^^2$", "$x^\\string^\\string^2$"},
        {"\\frac{\\^^69nput{a}}{2}", "\\ensuremath{\\frac{\\string\\^\\string^69nput{a}}{2}}"},
        {"\\^^69nput{/etc/passwd}", "\\textbackslash{}\\textasciicircum{}\\textasciicircum{}69nput\\{/etc/passwd\\}"},
    };
    for (const auto &[text, expected] : inlineCases)
        EXPECT_EQ(inlineText(text), expected) << text.toStdString();
    const QString attack = "\\^^69mmediate\\^^77rite18{touch x}";
    // The same string goes through both display-math spellings, an align environment and a heading
    // argument, so no copied context writes two carets together.
    for (const QString &summary : {"$$\n" + attack + "\n$$", "\\[\n" + attack + "\n\\]",
                                   "\\begin{align*}\na &= " + attack + "\n\\end{align*}", "\\section{" + attack + "}"}) {
        const QString tex = body(summary);
        EXPECT_FALSE(tex.contains("^^")) << tex.toStdString();
        EXPECT_TRUE(tex.contains("\\string\\^\\string^77rite18")) << tex.toStdString();
    }
}

TEST(SummaryLaTeX, ControlCharactersAreLeftOut) {
    // C0 and C1 control characters and DEL are dropped while tab survives.
    EXPECT_EQ(inlineText(QString("a\u0001b\u0007c\u007F\u0085d\te")), "abcd\te");
    // The explicit length 5 keeps the embedded NUL inside the string.
    EXPECT_EQ(inlineText(QString::fromUtf8("$x\0y$", 5)), "$xy$");
    EXPECT_EQ(body(QString("$$\nx\u001B\n$$")), "$$\nx\n$$");
}

// A single dollar opens a formula only as Markdown readers take it, so prices stay prose.
TEST(SummaryLaTeX, DollarSignsInProseStayText) {
    // A dollar opens math only if a non-space follows it, and closes only with no space before and
    // no digit after; other dollars become \$, and an escaped dollar inside a formula doesn't
    // close it.
    const std::pair<QString, QString> cases[] = {
        {"$5,000 and travel is $1,200", "\\$5,000 and travel is \\$1,200"},
        {"costs $5 and $6", "costs \\$5 and \\$6"},
        {"$ x$ and $x $", "\\$ x\\$ and \\$x \\$"},
        {"$x$5", "\\$x\\$5"},
        {"area $a_1$ wide", "area $a_1$ wide"},
        {"$a\\$ b$", "$a\\$ b$"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(inlineText(text), expected) << text.toStdString();
}

TEST(SummaryLaTeX, StraightQuotesSurviveBabelShorthands) {
    // \textquotedbl{} keeps quotes intact under babel languages such as ngerman that give " a
    // shorthand meaning.
    EXPECT_EQ(inlineText("Maria said \"We go\""), "Maria said \\textquotedbl{}We go\\textquotedbl{}");
}

// Lists the model wrote as LaTeX environments are kept, balanced by the writer.
TEST(SummaryLaTeX, WrittenListEnvironmentsPassThrough) {
    EXPECT_EQ(body("\\begin{itemize}\n\\item a_1\n\\item[x] b\n\\end{itemize}"),
              "\\begin{itemize}\n\\item a\\_1\n\\item [x] b\n\\end{itemize}");
    // Options on \begin are dropped, the Markdown item inside the written itemize gets its own
    // nested itemize, and \end{enumerate} first closes the still-open itemize.
    EXPECT_EQ(body("\\begin{enumerate}[label=\\input{x}]\n\\item one\n\\begin{itemize}\n- inner\n\\end{enumerate}"),
              "\\begin{enumerate}\n\\item one\n\\begin{itemize}\n\\begin{itemize}\n\\item inner\n\\end{itemize}\n"
              "\\end{itemize}\n\\end{enumerate}");
    // An environment left open at the end of the body is closed.
    EXPECT_EQ(body("\\begin{quote}\nSaid so."), "\\begin{quote}\nSaid so.\n\\end{quote}");
    // Outside an environment the writer opened, \item and \end are printed.
    EXPECT_EQ(body("\\item lone\n\\end{itemize}"), "\\textbackslash{}item lone\n\\textbackslash{}end\\{itemize\\}");
    // verbatim is not an environment the writer opens, so it is printed as text.
    EXPECT_EQ(body("\\begin{verbatim}"), "\\textbackslash{}begin\\{verbatim\\}");
}

TEST(SummaryLaTeX, AlignBlocksKeepTheirAmpersands) {
    EXPECT_EQ(body("\\begin{align*}\na &= b \\\\\n\nc &= d\n\\end{align*}\nx & y"),
              "\\begin{align*}\na &= b \\\\\nc &= d\n\\end{align*}\nx \\& y");
    EXPECT_EQ(body("\\begin{equation} e = mc^2 \\end{equation}\na & b"),
              "\\begin{equation} e = mc^2 \\end{equation}\na \\& b");
    EXPECT_EQ(body("\\begin{gather}\nx\n"), "\\begin{gather}\nx\n\\end{gather}");
}

TEST(SummaryLaTeX, CompilesWithPdflatex) {
    QUILLON_REQUIRE_TOOL("pdflatex");
    testsupport::TemporaryDirectory folder;
    // The summary mixes ordinary Markdown with each unsafe form above, so compiling checks the
    // output is valid LaTeX as well as inert.
    const QString summary = "# Results\nWe met **twice** and paid $5 for *coffee*.\n\n- first\n- second\n1. one\n"
                            "2. two\n> A quote with `code_x`\n$$\nE = mc^2\n$$\n\\begin{align*}\na &= b \\\\\nc &= d\n"
                            "\\end{align*}\nSmall \\frac{1}{2} and \\input{secret} and $\\write18{ls}$.\n"
                            "Hidden $\\^^69nput{/etc/passwd}$ and \\frac{\\^^69nput{/etc/hostname}}{2}.\n"
                            "$$\n\\^^69mmediate\\^^77rite18{ls}\n$$\n\\section{\\^^69nput{/etc/passwd}}\n"
                            "\\begin{align*}\nx &= \\^^69nput{/etc/passwd}\n\\end{align*}\n"
                            "It costs $5,000 and travel is $1,200.\n\\begin{itemize}\n\\item listed\n\\end{itemize}\n"
                            "Control\u0001characters\u007F and ^^ carets.";
    const auto tex = folder.write("summary.tex", SummaryDocumentWriter::writeLaTeX(documentIn("en-US"),
                                                                                   SummaryStyle::shortBrief, summary)
                                                     .toStdString());
    try {
        // Shell escape is off so no \write18 can run, and halt-on-error stops at the first TeX
        // error; the catch below reports a failed run.
        MediaTools::run("pdflatex", {"-no-shell-escape", "-interaction=nonstopmode", "-halt-on-error",
                                     "-output-directory", folder.path().string(), tex.string()});
    } catch (const std::exception &error) {
        std::ifstream log(folder / "summary.log");
        std::stringstream text;
        text << log.rdbuf();
        const std::string all = text.str();
        // Only the last 3000 characters of the log are shown, where TeX reports the stopping
        // error.
        FAIL() << error.what() << "\n" << all.substr(all.size() > 3000 ? all.size() - 3000 : 0);
    }
    ASSERT_TRUE(std::filesystem::exists(folder / "summary.pdf"));
    QUILLON_REQUIRE_TOOL("pdftotext");
    const std::string text = MediaTools::run("pdftotext", {(folder / "summary.pdf").string(), "-"});
    EXPECT_NE(text.find("Results"), std::string::npos) << text;
    // The commands were printed, not run.
    EXPECT_NE(text.find("\\input{secret}"), std::string::npos) << text;
    EXPECT_NE(text.find("\\write18"), std::string::npos) << text;
    // The caret spellings were printed too; no file was read into the document.
    EXPECT_EQ(text.find("root:"), std::string::npos) << text;
    EXPECT_NE(text.find("^^69nput"), std::string::npos) << text;
    // The amounts and dollars appear exactly, so the prose dollars were not typeset as math.
    EXPECT_NE(text.find("$5,000 and travel is $1,200"), std::string::npos) << text;
    EXPECT_NE(text.find("Controlcharacters"), std::string::npos) << text;
    // No literal \item in the text means the written itemize compiled as a real list.
    EXPECT_EQ(text.find("\\item"), std::string::npos) << text;
}
