#pragma once

#include "QuillonDesk/Model/SummaryBlock.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPaintDevice;
class QPainter;

namespace quillon {

/// The summary PDF's text laid out into US-Letter pages: one styled paragraph per title,
/// subtitle, metadata line and summary block, each with a fixed line height, cut into pages so
/// that a heading is not left alone at the bottom of a page.
class SummaryPdfLayout {
public:
    /// Page geometry in points, origin at the top left.
    static constexpr qreal pageWidth = 612;
    static constexpr qreal pageHeight = 792;
    /// The text frame: one-inch margins left, right and top, 64 points at the bottom.
    static const QRectF textFrame;
    /// A heading followed by at most this many characters on its page moves to the next page.
    static constexpr int headingKeepCharacters = 89;

    struct Paragraph {
        QString text;
        QList<QTextLayout::FormatRange> formats;
        QFont font;
        qreal spacingBefore = 0;
        qreal spacingAfter = 0;
        qreal lineHeight = 15;
        qreal firstLineIndent = 0;
        qreal headIndent = 0;
        /// Distance kept from the frame's right edge.
        qreal tailIndent = 0;
        bool isHeading = false;
        /// Offset of the paragraph's first character in the whole text (each paragraph ends in a line feed).
        int textStart = 0;
    };

    struct PlacedLine {
        int paragraph;
        int line;
        /// Top of the line's box, from the top of the text frame.
        qreal top;
    };

    struct Page {
        std::vector<PlacedLine> lines;
        /// The characters shown on the page, as offsets into the whole text.
        int textStart = 0;
        int textEnd = 0;
    };

    /// Lays `blocks` out for `device` (whose resolution must be 72 dots per inch).
    SummaryPdfLayout(const QString &title, const QString &subtitle, const QString &metadata,
                     const std::vector<SummaryBlock> &blocks, QPaintDevice *device);
    ~SummaryPdfLayout();

    const std::vector<Paragraph> &paragraphs() const { return paragraphs_; }
    const std::vector<Page> &pages() const { return pages_; }
    int textLength() const { return textLength_; }

    void drawPage(int index, QPainter &painter) const;

private:
    void addParagraph(Paragraph paragraph);
    void layOut(QPaintDevice *device);
    void paginate();

    std::vector<Paragraph> paragraphs_;
    std::vector<std::unique_ptr<QTextLayout>> layouts_;
    std::vector<Page> pages_;
    int textLength_ = 0;
};

} // namespace quillon
