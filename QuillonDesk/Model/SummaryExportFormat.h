#pragma once

#include <QString>

namespace quillon {

/// The renderers of an edited summary. There is no plain-text summary export.
enum class SummaryExportFormat { word, pdf, latex };

/// "docx", "pdf" or "tex".
QString fileExtension(SummaryExportFormat format);

} // namespace quillon
