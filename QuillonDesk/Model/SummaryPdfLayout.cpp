/*
 * Lays out the summary PDF's text for painting. The constructor turns the title, subtitle,
 * metadata and each summary block into a Paragraph of plain text plus format ranges. layOut wraps
 * each paragraph in a QTextLayout with fixed line heights, and paginate packs the resulting lines
 * into Pages. Paragraph offsets count one extra character per paragraph, so page ranges index a
 * single text in which each paragraph ends in a line feed. drawPage relies on layOut and paginate
 * having run, in that order, in the constructor.
 */
#include "QuillonDesk/Model/SummaryPdfLayout.h"

#include "QuillonDesk/Model/ReadableCharacters.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextCharFormat>

namespace quillon {
namespace {

const QString sansFamily = QStringLiteral("DejaVu Sans");
const QString monoFamily = QStringLiteral("DejaVu Sans Mono");

const QColor textColour = QColor::fromRgbF(0.08f, 0.08f, 0.08f);
const QColor mutedColour = QColor::fromRgbF(0.38f, 0.38f, 0.38f);
const QColor accentColour(46, 116, 181);
const QColor purpleColour(110, 58, 168);

QFont sansFont(qreal size, bool semibold, bool italic = false) {
    QFont font(sansFamily);
    font.setPointSizeF(size);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    font.setItalic(italic);
    return font;
}

QFont monoFont(qreal size, bool semibold) {
    QFont font(monoFamily);
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(size);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return font;
}

// Filled positionally: size, colour, spacing before and after, line height, then the first-line,
// head and tail indents.
struct BlockStyle {
    qreal size;
    QColor colour;
    qreal before, after, lineHeight;
    qreal firstLineIndent = 0, headIndent = 0, tailIndent = 0;
    bool allBold = false, allItalic = false;
};

// The text as the PDF can show it. Controls (but tab and line breaks), DEL and noncharacters carry
// nothing and would be drawn as boxes or replacement marks: they are left out, as the other
// writers leave them out. Qt falls back from the run's font to every installed font that has a
// glyph (the broad-coverage Noto families among them); a character that no font can show would
// silently vanish from the page, so it is shown as U+FFFD, which tells the reader that something
// stood there (a lone surrogate is read as U+FFFD too).
QString settable(const QString &text, const QFont &font) {
    // ASCII and glyphless characters (format, control, non-spacing and enclosing marks, spaces)
    // are kept without a font check. Any other character is kept only if the metrics of the run's
    // font report that it can be drawn; otherwise it becomes U+FFFD.
    QString out;
    out.reserve(text.size());
    const QFontMetricsF metrics(font);
    for (char32_t c : QStringView(text).toUcs4()) {
        if (ReadableCharacters::isLeftOut(c))
            continue;
        const auto category = QChar::category(c);
        const bool carriesNoGlyph = category == QChar::Other_Format || category == QChar::Other_Control ||
                                    category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
                                    QChar::isSpace(c);
        if (c < 0x80 || carriesNoGlyph || metrics.inFontUcs4(c)) {
            // Characters above U+FFFF are written back as two UTF-16 units, and format ranges
            // count them as two.
            if (QChar::requiresSurrogates(c)) {
                out += QChar(QChar::highSurrogate(c));
                out += QChar(QChar::lowSurrogate(c));
            } else {
                out += QChar(static_cast<char16_t>(c));
            }
        } else {
            out += QChar(QChar::ReplacementCharacter);
        }
    }
    return out;
}

// The range starts at the paragraph's current length and measures the filtered text, because
// dropped characters make it shorter than `input`.
void appendRun(SummaryPdfLayout::Paragraph &paragraph, const QString &input, const QFont &font, const QColor &colour) {
    if (input.isEmpty())
        return;
    const QString text = settable(input, font);
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(colour);
    paragraph.formats.append({static_cast<int>(paragraph.text.size()), static_cast<int>(text.size()), format});
    paragraph.text += text;
}

// paragraph.font is only the layout's base font; each run's own format overrides it. Monospaced
// runs are scaled to 94%, so at 11 pt they are 10.34 pt.
SummaryPdfLayout::Paragraph blockParagraph(const BlockStyle &style, const QString &marker,
                                           const std::vector<SummaryInline> &runs) {
    SummaryPdfLayout::Paragraph paragraph;
    paragraph.font = sansFont(style.size, style.allBold);
    paragraph.spacingBefore = style.before;
    paragraph.spacingAfter = style.after;
    paragraph.lineHeight = style.lineHeight;
    paragraph.firstLineIndent = style.firstLineIndent;
    paragraph.headIndent = style.headIndent;
    paragraph.tailIndent = style.tailIndent;
    appendRun(paragraph, marker, sansFont(style.size, false), style.colour);
    for (const SummaryInline &run : runs) {
        const bool bold = style.allBold || run.isBold;
        const bool italic = style.allItalic || run.isItalic;
        const QFont font = run.isMonospaced ? monoFont(style.size * 0.94, bold) : sansFont(style.size, bold, italic);
        appendRun(paragraph, run.text, font, style.colour);
    }
    return paragraph;
}

} // namespace

// 72 + 468 + 72 = 612 points wide; 72 + 656 = 728, which leaves 64 points below the frame.
const QRectF SummaryPdfLayout::textFrame(72, 72, 468, 656);

SummaryPdfLayout::SummaryPdfLayout(const QString &title, const QString &subtitle, const QString &metadata,
                                   const std::vector<SummaryBlock> &blocks, QPaintDevice *device) {
    // The header lines have no spacing before them and no indents; only the spacing after and the
    // line height vary.
    auto simple = [](const QString &text, const QFont &font, const QColor &colour, qreal after, qreal lineHeight) {
        Paragraph paragraph;
        paragraph.font = font;
        paragraph.spacingAfter = after;
        paragraph.lineHeight = lineHeight;
        appendRun(paragraph, text, font, colour);
        return paragraph;
    };
    addParagraph(simple(title, sansFont(23, true), textColour, 5, 28));
    addParagraph(simple(subtitle, sansFont(13, true), purpleColour, 5, 17));
    addParagraph(simple(metadata, sansFont(9.5, false), mutedColour, 16, 13));

    for (const SummaryBlock &block : blocks) {
        if (const auto *heading = std::get_if<SummaryBlock::Heading>(&block.value)) {
            // Level 1 is 16 pt and level 2 is 13 pt. Every other level, including 0, falls to the
            // 12 pt style.
            BlockStyle style = heading->level == 1   ? BlockStyle{16, accentColour, 13, 6, 21}
                               : heading->level == 2 ? BlockStyle{13, accentColour, 10, 6, 18}
                                                     : BlockStyle{12, accentColour, 10, 6, 17};
            style.allBold = true;
            Paragraph paragraph = blockParagraph(style, {}, heading->runs);
            paragraph.isHeading = true;
            addParagraph(std::move(paragraph));
        } else if (std::holds_alternative<SummaryBlock::Paragraph>(block.value)) {
            addParagraph(blockParagraph({11, textColour, 0, 7, 15}, {}, block.runs()));
        } else if (std::holds_alternative<SummaryBlock::Bullet>(block.value)) {
            // The first line is indented 12 for the marker, and wrapped lines are indented 28, so
            // they start to the right of it.
            addParagraph(blockParagraph({11, textColour, 0, 5, 15, 12, 28}, QStringLiteral("\u2022  "), block.runs()));
        } else if (const auto *numbered = std::get_if<SummaryBlock::Numbered>(&block.value)) {
            addParagraph(blockParagraph({11, textColour, 0, 5, 15, 12, 28},
                                        QString::number(numbered->number) + QStringLiteral(".  "), numbered->runs));
        } else {
            // Any block kind not matched above is set muted and italic, indented 22 on both sides
            // of the wrap and 18 from the right.
            BlockStyle style{11, mutedColour, 4, 8, 15, 22, 22, 18};
            style.allItalic = true;
            addParagraph(blockParagraph(style, {}, block.runs()));
        }
    }
    layOut(device);
    paginate();
}

SummaryPdfLayout::~SummaryPdfLayout() = default;

// Each paragraph takes its length plus one for its line feed. Example: a 5-character title
// occupies 0–5, and the subtitle starts at 6.
void SummaryPdfLayout::addParagraph(Paragraph paragraph) {
    paragraph.textStart = textLength_;
    textLength_ += static_cast<int>(paragraph.text.size()) + 1;
    paragraphs_.push_back(std::move(paragraph));
}

// WrapAtWordBoundaryOrAnywhere splits a word that is too long for the line instead of letting it
// overflow the frame.
void SummaryPdfLayout::layOut(QPaintDevice *device) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const Paragraph &paragraph : paragraphs_) {
        auto layout = std::make_unique<QTextLayout>(paragraph.text, paragraph.font, device);
        layout->setTextOption(option);
        layout->setFormats(paragraph.formats);
        layout->beginLayout();
        for (int index = 0;; ++index) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            const qreal indent = index == 0 ? paragraph.firstLineIndent : paragraph.headIndent;
            // The minimum width of 1 keeps the width positive when the indents exceed the frame.
            line.setLineWidth(std::max<qreal>(1, textFrame.width() - indent - paragraph.tailIndent));
            // Fixed line height: the line's box is lineHeight tall and the text sits at its bottom.
            line.setPosition(QPointF(indent, index * paragraph.lineHeight +
                                                 std::max<qreal>(0, paragraph.lineHeight - line.height())));
        }
        layout->endLayout();
        layouts_.push_back(std::move(layout));
    }
}

// Fills pages greedily from the current paragraph and line, adding lines while they fit in the
// 656-point frame height. The gap between paragraphs is the previous paragraph's spacing after
// plus the current one's spacing before, such as 7 + 13 = 20 before a level-1 heading. That gap is
// added only when the page already has lines, so no page starts with blank space.
void SummaryPdfLayout::paginate() {
    int paragraph = 0, line = 0;
    const int paragraphCount = static_cast<int>(paragraphs_.size());
    while (paragraph < paragraphCount) {
        Page page;
        // The page's first character is the paragraph's offset plus the offset of the starting
        // line within the paragraph.
        page.textStart = paragraphs_[paragraph].textStart + layouts_[paragraph]->lineAt(line).textStart();
        qreal y = 0;
        int p = paragraph, l = line;
        while (p < paragraphCount) {
            const Paragraph &current = paragraphs_[p];
            qreal spacing = 0;
            if (l == 0 && !page.lines.empty())
                spacing = paragraphs_[p - 1].spacingAfter + current.spacingBefore;
            // A line always goes on an empty page, so text is never dropped even if it could not fit.
            if (!page.lines.empty() && y + spacing + current.lineHeight > textFrame.height())
                break;
            y += spacing;
            page.lines.push_back({p, l, y});
            y += current.lineHeight;
            if (++l >= layouts_[p]->lineCount()) {
                ++p;
                l = 0;
            }
        }
        // Gives the offset just past a line. On a paragraph's last line it includes the line feed,
        // so a single-line paragraph of 4 characters at offset 6 ends at 11.
        auto lineEnd = [&](const PlacedLine &placed) {
            const QTextLine textLine = layouts_[placed.paragraph]->lineAt(placed.line);
            const bool lastLine = placed.line == layouts_[placed.paragraph]->lineCount() - 1;
            return paragraphs_[placed.paragraph].textStart + textLine.textStart() + textLine.textLength() +
                   (lastLine ? 1 : 0);
        };
        page.textEnd = lineEnd(page.lines.back());

        // Keep a heading with its text: when the page's last heading starts after the page's first
        // character and at most a few words follow it on this page, it opens the next page instead.
        for (auto it = page.lines.rbegin(); it != page.lines.rend(); ++it) {
            const Paragraph &candidate = paragraphs_[it->paragraph];
            if (!candidate.isHeading)
                continue;
            const int headingStart = candidate.textStart;
            // Clipped to the page end for a heading whose lines run onto the next page. Example: a
            // heading ending at 500 on a page ending at 560 leaves 60 characters, which is at most
            // 89, so it moves.
            const int headingEnd = std::min(page.textEnd, candidate.textStart + static_cast<int>(candidate.text.size()) + 1);
            if (headingStart > page.textStart && page.textEnd - headingEnd <= headingKeepCharacters) {
                const int headingParagraph = it->paragraph;
                while (!page.lines.empty() && page.lines.back().paragraph >= headingParagraph)
                    page.lines.pop_back();
                page.textEnd = headingStart;
                p = headingParagraph;
                l = 0;
            }
            break;
        }
        pages_.push_back(std::move(page));
        paragraph = p;
        line = l;
    }
}

// `index` must lie within pages(). Line positions are relative to their layout's origin, so the
// origin is placed line × lineHeight above the line's top. The line's own padding then lands it at
// its box's bottom.
void SummaryPdfLayout::drawPage(int index, QPainter &painter) const {
    for (const PlacedLine &placed : pages_[static_cast<size_t>(index)].lines) {
        const QTextLine line = layouts_[placed.paragraph]->lineAt(placed.line);
        const qreal firstLineTop = placed.top - placed.line * paragraphs_[placed.paragraph].lineHeight;
        line.draw(&painter, QPointF(textFrame.left(), textFrame.top() + firstLineTop));
    }
}

} // namespace quillon
