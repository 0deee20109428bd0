// The PDF export of SummaryDocumentWriter.
#include "QuillonDesk/Model/SummaryDocumentWriter.h"

#include "QuillonDesk/Model/LocaleText.h"
#include "QuillonDesk/Model/SummaryPdfLayout.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace quillon {

// Every code carries the same user-facing message; the code itself is kept so that failures can
// still be told apart.
SummaryDocumentWriter::Error::Error(Code code)
    : std::runtime_error("The PDF document could not be created. Try exporting again."), code_(code) {}

// save and restore keep the footer's font and pen from leaking into the next page's drawing. The
// text is right-aligned by subtracting its measured width from the right margin, 72 points (one
// inch) in from the edge, so a width of 80 gives x = pageWidth - 152.
void SummaryDocumentWriter::drawPDFFooter(int pageNumber, QPainter &painter) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(8.5);
    const QString text = QStringLiteral("Quillon  \u2022  Page ") + QString::number(pageNumber);
    // Measured against the painter's device, so the width is in the same points as the positions.
    const qreal width = QFontMetricsF(font, painter.device()).horizontalAdvance(text);
    painter.save();
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(0.48f, 0.48f, 0.48f));
    // Baseline 40 points above the bottom edge, right end on the right margin.
    painter.drawText(QPointF(SummaryPdfLayout::pageWidth - 72 - width, SummaryPdfLayout::pageHeight - 40), text);
    painter.restore();
}

QByteArray SummaryDocumentWriter::writePDF(const TranscriptDocument &document, SummaryStyle style,
                                           const QString &text) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        throw Error(Error::Code::pdfUnavailable);
    {
        // The writer and painter live in this block, so they finish with the buffer before it is
        // closed and the bytes returned.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // One device unit per point, so that sizes and positions below are in points.
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("Quillon"));

        const QString metadata = QStringLiteral("Created: ") +
                                 LocaleText::longDateShortTime(QDateTime::currentDateTime()) +
                                 QStringLiteral("   Language: ") + LocaleText::englishLanguageName(document.languageCode);
        const SummaryPdfLayout layout(document.title, rawValue(style), metadata, SummaryBlock::parse(text), &writer);

        QPainter painter;
        if (!painter.begin(&writer))
            throw Error(Error::Code::pdfUnavailable);
        const int pageCount = static_cast<int>(layout.pages().size());
        for (int page = 0; page < pageCount; ++page) {
            // The writer starts on its first page, so a new page is added only before the second
            // and later ones; footer numbers count from 1.
            if (page > 0)
                writer.newPage();
            layout.drawPage(page, painter);
            drawPDFFooter(page + 1, painter);
        }
        painter.end();
    }
    buffer.close();
    return bytes;
}

} // namespace quillon
