#include "QuillonDesk/App/ReviewRoad.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/ImportRoad.h"
#include "QuillonDesk/Model/SummaryDocumentWriter.h"
#include "QuillonDesk/Model/SummaryExport.h"

#include <QSaveFile>

namespace quillon {
namespace {

const QString exportFailedPrefix = QStringLiteral("The summary could not be exported: ");

QString extensionOf(SummaryExportFormat format) {
    switch (format) {
    case SummaryExportFormat::word:
        return QStringLiteral("docx");
    case SummaryExportFormat::pdf:
        return QStringLiteral("pdf");
    case SummaryExportFormat::latex:
        return QStringLiteral("tex");
    }
    return {};
}

QByteArray render(const TranscriptDocument &document, SummaryStyle style, const QString &text,
                  SummaryExportFormat format) {
    switch (format) {
    case SummaryExportFormat::word:
        return SummaryDocumentWriter::writeDOCX(document, style, text);
    case SummaryExportFormat::pdf:
        return SummaryDocumentWriter::writePDF(document, style, text);
    case SummaryExportFormat::latex:
        return SummaryDocumentWriter::writeLaTeX(document, style, text);
    }
    return {};
}

} // namespace

void ReviewRoad::copyTranscriptToPasteboard(AppModel &model) {
    if (const std::optional<TranscriptDocument> document = model.selectedDocument())
        model.clipboard().setText(document->plainText());
}

void ReviewRoad::exportSummary(AppModel &model, const QString &text, const QUuid &documentID, SummaryStyle style,
                               std::optional<int> targetWordCount, const std::optional<QString> &outputLanguageCode,
                               SummaryExportFormat format) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !model.document(documentID))
        return;
    const TranscriptDocument document = *model.document(documentID);
    // Stored first: the edited summary stays with the transcript whatever happens to the file.
    model.modifyDocument(documentID, [&](TranscriptDocument &stored) {
        stored.upsertSummary(trimmed, style, targetWordCount, outputLanguageCode);
    });
    QByteArray bytes;
    try {
        bytes = render(document, style, trimmed, format);
    } catch (...) {
        model.setStatus(AppStatus::failed(exportFailedPrefix + ImportRoad::messageOf(std::current_exception())));
        return;
    }
    const std::optional<QString> destination = model.fileChooser().chooseFileToSave(
        {QStringLiteral("Export Summary"), QStringLiteral("Choose where to save the rendered document."),
         QStringLiteral("Save"), SummaryExport::baseFileName(document, style) + QLatin1Char('.') + extensionOf(format),
         extensionOf(format)});
    if (!destination)
        return;
    QSaveFile file(*destination);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        model.setStatus(AppStatus::failed(exportFailedPrefix + file.errorString()));
}

void AppModel::copyTranscriptToPasteboard() { ReviewRoad::copyTranscriptToPasteboard(*this); }

void AppModel::exportSummary(const QString &text, const QUuid &documentID, SummaryStyle style,
                             std::optional<int> targetWordCount, const std::optional<QString> &outputLanguageCode,
                             SummaryExportFormat format) {
    ReviewRoad::exportSummary(*this, text, documentID, style, targetWordCount, outputLanguageCode, format);
}

// The language model, summary and proofreading services are built in their own change; until
// they land, the model has no language model to stop.
void AppModel::cancelLanguageModel() {}

} // namespace quillon
