#pragma once

#include "QuillonDesk/Model/SummaryBlock.h"
#include "QuillonDesk/Model/SummaryStyle.h"
#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class QPainter;

namespace quillon {

/// Writes an edited summary as LaTeX source, a Word package or a paginated PDF.
struct SummaryDocumentWriter {
    /// Raised when a summary document cannot be produced at all.
    class Error : public std::runtime_error {
    public:
        enum class Code { pdfUnavailable };
        explicit Error(Code code);
        Code code() const { return code_; }

    private:
        Code code_;
    };

    // LaTeX: an A4 article of standard packages, converted line by line.
    static QByteArray writeLaTeX(const TranscriptDocument &document, SummaryStyle style, const QString &text);
    static QString latexBody(const QString &text);
    static QString latexInline(const QString &line);
    /// A formula opening at `position`: the text to append and the position after its closer.
    static std::optional<std::pair<QString, qsizetype>> latexMathSpan(const QString &text, qsizetype position);
    /// A command at the backslash at `position`: the text to append and the position after it;
    /// none when the backslash is to be escaped instead.
    static std::optional<std::pair<QString, qsizetype>> latexCommand(const QString &text, qsizetype position);
    static QString escapeLaTeX(const QString &text);

    // Word: nine parts in a stored ZIP.
    static QByteArray writeDOCX(const TranscriptDocument &document, SummaryStyle style, const QString &text);
    static QString escapeXML(const QString &text);
    static QString paragraph(const QString &styleId, const QString &runs, const QString &extraProperties = {});
    static QString coreProperties(const TranscriptDocument &document, SummaryStyle style, const QDateTime &exportTime);
    static QString documentXML(const TranscriptDocument &document, SummaryStyle style,
                               const std::vector<SummaryBlock> &blocks, const QDateTime &exportTime);
    static QString numberingXML(const std::vector<SummaryBlock> &blocks);

    // PDF: US Letter pages with a footer. Needs a QGuiApplication (fonts).
    static QByteArray writePDF(const TranscriptDocument &document, SummaryStyle style, const QString &text);
    static void drawPDFFooter(int pageNumber, QPainter &painter);
};

} // namespace quillon
