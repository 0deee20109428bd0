#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quillon {

/// The transcript export formats, in the order the export menu lists them.
enum class ExportFormat { txt, rtf, docx, srt, vtt, json };

inline constexpr std::array<ExportFormat, 6> allExportFormats{ExportFormat::txt, ExportFormat::rtf,  ExportFormat::docx,
                                                              ExportFormat::srt, ExportFormat::vtt, ExportFormat::json};

QString rawValue(ExportFormat format);
std::optional<ExportFormat> exportFormatFromRawValue(const QString &raw);

} // namespace quillon
