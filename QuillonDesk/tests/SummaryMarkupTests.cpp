/*
 * Checks how SummaryBlock::parse turns plain summary text into headings, paragraphs, numbered and
 * bullet items and quotes. It also checks how SummaryInline::parse splits a line into bold, italic
 * and code runs. Finally it covers how LaTeX commands are rewritten into the same markup or into
 * plain Unicode. Expected values are built from the helpers below and compared as whole vectors.
 */
#include "QuillonDesk/Model/SummaryBlock.h"
#include "QuillonDesk/Model/SummaryMarkup.h"


#include <gtest/gtest.h>

using namespace quillon;
using Block = SummaryBlock;

namespace {

// SummaryInline is built as {text, bold, italic, code}; the InlineRuns test shows the fourth flag
// marking code runs.
SummaryInline plain(const QString &text) { return {text, false, false, false}; }
SummaryInline bold(const QString &text) { return {text, true, false, false}; }
SummaryInline italic(const QString &text) { return {text, false, true, false}; }

std::vector<Block> parse(const QString &text) { return Block::parse(text); }

} // namespace

TEST(SummaryMarkup, BlockRules) {
    struct Case {
        QString text;
        std::vector<Block> expected;
    };
    // A heading needs a space after its hashes, and "####" stays a paragraph. Lines of one
    // paragraph join with a space, while a blank line starts a new one. A number needs "." or ")"
    // and then text; an overflowing number or a non-ASCII digit leaves the line as a paragraph.
    // "-" needs a following space. A lone "\r" is a line break, so "\r\r" is a blank line.
    const Case cases[] = {
        {"## Word", {{Block::Heading{2, {plain("Word")}}}}},
        {"#### Four", {{Block::Paragraph{{plain("#### Four")}}}}},
        {"#Word", {{Block::Paragraph{{plain("#Word")}}}}},
        {"one\ntwo\n\nthree", {{Block::Paragraph{{plain("one two")}}}, {Block::Paragraph{{plain("three")}}}}},
        {"3) some words", {{Block::Numbered{3, {plain("some words")}}}}},
        {"7.  seven", {{Block::Numbered{7, {plain("seven")}}}}},
        {"1.", {{Block::Paragraph{{plain("1.")}}}}},
        {"1.   ", {{Block::Paragraph{{plain("1.")}}}}},
        {"99999999999999999999. huge", {{Block::Paragraph{{plain("99999999999999999999. huge")}}}}},
        {"\u0663. arabic digit", {{Block::Paragraph{{plain("\u0663. arabic digit")}}}}},
        {"-word", {{Block::Paragraph{{plain("-word")}}}}},
        {"- **Owner:** Anna", {{Block::Bullet{{bold("Owner:"), plain(" Anna")}}}}},
        {"\u2022 dot", {{Block::Bullet{{plain("dot")}}}}},
        {">   quoted  ", {{Block::Quote{{plain("quoted")}}}}},
        {"  \t## padded\u00A0 ", {{Block::Heading{2, {plain("padded")}}}}},
        {"a\r\nb\r\rc", {{Block::Paragraph{{plain("a b")}}}, {Block::Paragraph{{plain("c")}}}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse(c.text), c.expected) << c.text.toStdString();
}

TEST(SummaryMarkup, InlineRuns) {
    // An underscore pair inside a word still makes an italic run, while a lone "**" stays literal.
    // Empty input yields one empty plain run. Bold inside backticks keeps the code flag, and an
    // unclosed "**" bolds up to the end.
    EXPECT_EQ(SummaryInline::parse("snake_case_name"), (std::vector<SummaryInline>{plain("snake"), italic("case"),
                                                                                  plain("name")}));
    EXPECT_EQ(SummaryInline::parse("**"), (std::vector<SummaryInline>{plain("**")}));
    EXPECT_EQ(SummaryInline::parse(""), (std::vector<SummaryInline>{plain("")}));
    EXPECT_EQ(SummaryInline::parse("`code **b**` x"),
              (std::vector<SummaryInline>{{"code ", false, false, true}, {"b", true, false, true},
                                          {" x", false, false, false}}));
    EXPECT_EQ(SummaryInline::parse("**open to end"), (std::vector<SummaryInline>{bold("open to end")}));
}

TEST(SummaryMarkup, LaTeXIsRewrittenIntoMarkup) {
    EXPECT_EQ(parse("\\section{Results}"), (std::vector<Block>{{Block::Heading{1, {plain("Results")}}}}));
    EXPECT_EQ(parse("\\subsection*{Next}"), (std::vector<Block>{{Block::Heading{2, {plain("Next")}}}}));
    EXPECT_EQ(parse("a \\textbf{big} step"),
              (std::vector<Block>{{Block::Paragraph{{plain("a "), bold("big"), plain(" step")}}}}));
    // "$" delimiters are removed even when unpaired, "\left" and "\right" vanish, and "\bar"
    // becomes a combining macron after its argument.
    const std::pair<QString, QString> rewrites[] = {
        {"\\frac{a}{b}", "a/b"},
        {"\\frac{1}{\\sqrt{2}}", "1/\u221A2"},
        {"$x + y$ costs $5", "x + y costs 5"},
        {"\\(a \\times b\\)", "a \u00D7 b"},
        {"\\bar{x}", "x\u0304"},
        {"\\left(x\\right)", "(x)"},
        {"\\pmatrix", "\u00B1atrix"},
        {"\\alpha\\beta \\leq \\infty", "\u03B1\u03B2 \u2264 \u221E"},
    };
    for (const auto &[latex, expected] : rewrites)
        EXPECT_EQ(SummaryMarkup::normalizeLaTeX(latex), expected) << latex.toStdString();
}

TEST(SummaryMarkup, LaTeXListsBecomeBullets) {
    // The begin and end lines vanish, and each "\item", indented or not, becomes its own bullet
    // between the surrounding paragraphs.
    const auto blocks = parse("Intro line\n\\begin{itemize}\n\\item first\n  \\item second\n\\end{itemize}\nOutro");
    EXPECT_EQ(blocks, (std::vector<Block>{{Block::Paragraph{{plain("Intro line")}}},
                                          {Block::Bullet{{plain("first")}}},
                                          {Block::Bullet{{plain("second")}}},
                                          {Block::Paragraph{{plain("Outro")}}}}));
}
