/*
 * Converts export formats to their names and back, matching text against the name of each format
 * in allExportFormats; text matching none gives no format.
 */
#include "QuillonDesk/Model/ExportFormat.h"

namespace quillon {

QString rawValue(ExportFormat format) {
    switch (format) {
    case ExportFormat::txt: return QStringLiteral("Text");
    case ExportFormat::rtf: return QStringLiteral("RTF");
    case ExportFormat::docx: return QStringLiteral("Word");
    case ExportFormat::srt: return QStringLiteral("SRT");
    case ExportFormat::vtt: return QStringLiteral("WebVTT");
    case ExportFormat::json: return QStringLiteral("JSON");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

// Matching is exact and case-sensitive: "Text" reads as txt, "text" gives nothing.
std::optional<ExportFormat> exportFormatFromRawValue(const QString &raw) {
    for (ExportFormat format : allExportFormats)
        if (rawValue(format) == raw)
            return format;
    return std::nullopt;
}

} // namespace quillon
