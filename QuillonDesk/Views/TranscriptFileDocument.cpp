/*
 * Maps each ExportFormat to its file extension and media type, proposes a file name from the
 * transcript's title, and writes the export bytes to disk through QSaveFile.
 */
#include "QuillonDesk/Views/TranscriptFileDocument.h"

#include "QuillonDesk/Model/ProposedFileName.h"

#include <QMimeDatabase>
#include <QSaveFile>

#include <stdexcept>

namespace quillon {

QString TranscriptFileDocument::fileExtension(ExportFormat format) {
    switch (format) {
    case ExportFormat::txt: return QStringLiteral("txt");
    case ExportFormat::rtf: return QStringLiteral("rtf");
    case ExportFormat::docx: return QStringLiteral("docx");
    case ExportFormat::srt: return QStringLiteral("srt");
    case ExportFormat::vtt: return QStringLiteral("vtt");
    case ExportFormat::json: return QStringLiteral("json");
    }
    return {};
}

// Text and JSON are fixed; the other formats ask the system's MIME database by extension and fall
// back to the fixed types below.
QString TranscriptFileDocument::contentType(ExportFormat format) {
    switch (format) {
    case ExportFormat::txt: return QStringLiteral("text/plain");
    case ExportFormat::json: return QStringLiteral("application/json");
    default: break;
    }
    const QMimeType registered =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + fileExtension(format), QMimeDatabase::MatchExtension);
    // The database's default type stands for an unknown extension, so it counts as no
    // registration.
    if (registered.isValid() && !registered.isDefault())
        return registered.name();
    switch (format) {
    case ExportFormat::rtf: return QStringLiteral("text/rtf");
    case ExportFormat::docx: return QStringLiteral("application/octet-stream");
    default: return QStringLiteral("text/plain");
    }
}

QStringList TranscriptFileDocument::exportContentTypes() {
    QStringList types;
    for (ExportFormat format : allExportFormats)
        types << contentType(format);
    return types;
}

QString TranscriptFileDocument::defaultExportFilename(const std::optional<TranscriptDocument> &document,
                                                      ExportFormat format) {
    // An empty title would propose ".txt", a hidden file.
    const QString base = document && !document->title.isEmpty() ? ProposedFileName::fromTitle(document->title)
                                                                 : QStringLiteral("Transcript");
    // The extension is appended after ProposedFileName, so the title's cleaning never touches it.
    return base + QLatin1Char('.') + fileExtension(format);
}

void TranscriptFileDocument::write(const QString &path) const {
    const QByteArray bytes = data();
    // QSaveFile writes to a temporary file and replaces the target only on commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    // A short write counts as a failure too. Either way nothing is committed, so an existing file
    // at `path` is left as it was.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

} // namespace quillon
