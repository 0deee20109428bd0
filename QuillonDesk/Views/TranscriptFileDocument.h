#pragma once

#include "QuillonDesk/Model/ExportFormat.h"
#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillon {

/// One transcript export as the save dialog writes it: a copy of the document and the format,
/// both taken when the dialog opens, the type and proposed name of the file, and its bytes.
struct TranscriptFileDocument {
    TranscriptDocument document;
    ExportFormat format = ExportFormat::txt;

    /// Exactly the bytes of the document's export in `format`: no header, mark or final line
    /// break is added. Throws what the export throws.
    QByteArray data() const { return document.exportData(format); }
    /// Writes `data()` to `path` atomically (a partly written file never replaces an old one).
    /// Throws std::runtime_error with the reason when the file cannot be written.
    void write(const QString &path) const;

    /// "txt", "rtf", "docx", "srt", "vtt", "json".
    static QString fileExtension(ExportFormat format);
    /// The media type of the format's files: the one the system registers for the extension, or
    /// plain text, RTF, generic data or JSON when it registers none.
    static QString contentType(ExportFormat format);
    /// The six content types in the order of the formats.
    static QStringList exportContentTypes();
    /// "<title>.<extension>", or "Transcript.<extension>" without a document or title. The title
    /// passes through ProposedFileName, so that it can only name the file, never move it to
    /// another folder or split it; everything else stays as the user wrote it.
    static QString defaultExportFilename(const std::optional<TranscriptDocument> &document, ExportFormat format);
};

} // namespace quillon
