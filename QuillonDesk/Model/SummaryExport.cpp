/*
 * Maps each summary export format to its file extension and MIME type, and builds the proposed
 * base file name from the transcript title and summary style. The MIME type for Word and LaTeX
 * comes from Qt's MIME database, matched by extension only. When the database has no entry, fixed
 * types are used instead.
 */
#include "QuillonDesk/Model/SummaryExport.h"

#include "QuillonDesk/Model/ProposedFileName.h"

#include <QMimeDatabase>

namespace quillon {

// Every enum value returns here; the trailing empty string is reached only by a value outside the
// enum.
QString fileExtension(SummaryExportFormat format) {
    switch (format) {
    case SummaryExportFormat::word: return QStringLiteral("docx");
    case SummaryExportFormat::pdf: return QStringLiteral("pdf");
    case SummaryExportFormat::latex: return QStringLiteral("tex");
    }
    return {};
}

QString SummaryExport::baseFileName(const TranscriptDocument &document, SummaryStyle style) {
    return ProposedFileName::fromTitle(document.title, ProposedFileName::specialElsewhere) + QStringLiteral(" \u2013 ") + rawValue(style);
}

QString SummaryExport::fileType(SummaryExportFormat format) {
    // Matching by extension alone reads no file, so the "summary" stem is irrelevant. isDefault()
    // means the database found no type for the extension.
    const QMimeDatabase database;
    switch (format) {
    case SummaryExportFormat::word: {
        const QMimeType type = database.mimeTypeForFile(QStringLiteral("summary.docx"), QMimeDatabase::MatchExtension);
        return type.isDefault() ? QStringLiteral("application/octet-stream") : type.name();
    }
    case SummaryExportFormat::pdf: return QStringLiteral("application/pdf");
    case SummaryExportFormat::latex: {
        const QMimeType type = database.mimeTypeForFile(QStringLiteral("summary.tex"), QMimeDatabase::MatchExtension);
        return type.isDefault() ? QStringLiteral("text/plain") : type.name();
    }
    }
    return QStringLiteral("application/octet-stream");
}

} // namespace quillon
