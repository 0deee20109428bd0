#pragma once

#include "QuillonDesk/Model/SummaryExportFormat.h"
#include "QuillonDesk/Model/SummaryStyle.h"
#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QString>

namespace quillon {

/// Naming and content types of summary exports.
struct SummaryExport {
    /// The title with path-unsafe characters replaced by "-", an en dash and the style name; the
    /// caller appends "." and the extension.
    static QString baseFileName(const TranscriptDocument &document, SummaryStyle style);
    /// The MIME type the save dialog offers for a format.
    static QString fileType(SummaryExportFormat format);
};

} // namespace quillon
