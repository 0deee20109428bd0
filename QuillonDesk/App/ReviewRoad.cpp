#include "QuillonDesk/App/ReviewRoad.h"

#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/AI/ProofreadingService.h"
#include "QuillonDesk/AI/SummaryService.h"
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/ImportRoad.h"
#include "QuillonDesk/Model/SummaryDocumentWriter.h"
#include "QuillonDesk/Model/SummaryExport.h"

#include "VentrixCore/Core/Cancellation.h"

#include <QHash>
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

/// Texts that read the same: equal once both are in the same Unicode normal form.
bool sameText(const QString &left, const QString &right) {
    return left == right ||
           left.normalized(QString::NormalizationForm_C) == right.normalized(QString::NormalizationForm_C);
}

/// What a language-model run needs from the GUI thread: its own copy of the document and the
/// model the user chose.
struct LanguageModelRequest {
    TranscriptDocument document;
    LocalLanguageModelService *localModel = nullptr;
};

/// The downloaded model when the user chose it, else none (the system language model). GUI thread.
LocalLanguageModelService *chosenLocalModel(AppModel &model) {
    return model.aiTextEngine() == AITextEngine::downloaded ? &model.localLanguageModelService() : nullptr;
}

/// The request for the document with `documentID`, or none when it is gone or the application is
/// quitting.
std::optional<LanguageModelRequest> requestFor(AppModel &model, const QUuid &documentID) {
    try {
        return model.onMain([&]() -> std::optional<LanguageModelRequest> {
            const TranscriptDocument *document = model.document(documentID);
            if (!document)
                return std::nullopt;
            return LanguageModelRequest{*document, chosenLocalModel(model)};
        });
    } catch (const ventrix::CancellationError &) {
        return std::nullopt;
    }
}

} // namespace

void ReviewRoad::presentSummary(AppModel &model, SummaryStyle style) {
    const std::optional<TranscriptDocument> document = model.selectedDocument();
    if (!document || document->segments.empty())
        return;
    model.setSelectedSummaryStyle(style);
    model.summaryService().clearLastError();
    model.setSummaryPresented(true);
}

void ReviewRoad::presentProofreading(AppModel &model) {
    const std::optional<TranscriptDocument> document = model.selectedDocument();
    if (!document || document->segments.empty())
        return;
    model.proofreadingService().setLastError(std::nullopt);
    model.proofreadingService().setProgress(0);
    model.setProofreadingPresented(true);
}

std::optional<std::vector<ProofreadingSuggestion>> ReviewRoad::runProofreading(AppModel &model, const QUuid &documentID,
                                                                               std::stop_token stop) {
    const std::optional<LanguageModelRequest> request = requestFor(model, documentID);
    if (!request)
        return std::nullopt;
    try {
        return model.proofreadingService().review(request->document, request->localModel, stop);
    } catch (...) {
        // The service keeps the failure's text in its lastError, which the sheet shows.
        return std::nullopt;
    }
}

void ReviewRoad::applyProofreadingSuggestions(AppModel &model, const std::vector<ProofreadingSuggestion> &suggestions,
                                              const QUuid &documentID) {
    const TranscriptDocument *document = model.document(documentID);
    if (!document)
        return;
    // One correction per segment; should a list name a segment twice, its first one counts.
    QHash<QUuid, const ProofreadingSuggestion *> bySegment;
    for (const auto &suggestion : suggestions) {
        if (!bySegment.contains(suggestion.segmentID))
            bySegment.insert(suggestion.segmentID, &suggestion);
    }
    const std::size_t count = document->segments.size();
    bool changed = false;
    int skipped = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const TranscriptSegment &segment = model.document(documentID)->segments[index];
        const auto entry = bySegment.constFind(segment.id);
        if (entry == bySegment.constEnd())
            continue;
        const ProofreadingSuggestion &suggestion = **entry;
        if (sameText(segment.text, suggestion.correctedText))
            continue;
        // A line the user edited after the review keeps the user's text: the correction was made
        // for words that are no longer there.
        if (!sameText(segment.text.trimmed(), suggestion.originalText)) {
            ++skipped;
            continue;
        }
        model.modifyDocument(documentID, [&](TranscriptDocument &changing) {
            changing.segments[index].text = suggestion.correctedText;
        });
        changed = true;
    }
    if (changed)
        model.modifyDocument(documentID, [](TranscriptDocument &changing) { changing.summaries.reset(); });
    // Said on behalf of no road: a road that still works on this document keeps its own status.
    if (skipped == 1)
        model.setStatus(AppStatus::failed(
            QStringLiteral("One correction was not applied because its line was edited after the review.")));
    else if (skipped > 1)
        model.setStatus(AppStatus::failed(
            QStringLiteral("%1 corrections were not applied because their lines were edited after the review.")
                .arg(skipped)));
}

std::optional<QString> ReviewRoad::generateSummary(AppModel &model, const QUuid &documentID, SummaryStyle style,
                                                   std::optional<int> targetWordCount,
                                                   const std::optional<QString> &outputLanguageCode,
                                                   std::stop_token stop) {
    const std::optional<LanguageModelRequest> request = requestFor(model, documentID);
    if (!request)
        return std::nullopt;
    QString text;
    try {
        text = model.summaryService().generate(request->document, style, targetWordCount, outputLanguageCode,
                                               request->localModel, stop);
    } catch (...) {
        // The service keeps the failure's text in its lastError, which the sheet shows.
        return std::nullopt;
    }
    try {
        // The list may have changed while the model wrote: the document is found again by id,
        // and a document deleted meanwhile stores nothing.
        model.onMain([&] {
            model.modifyDocument(documentID, [&](TranscriptDocument &document) {
                document.upsertSummary(text, style, targetWordCount, outputLanguageCode);
            });
        });
    } catch (const ventrix::CancellationError &) {
        // Quitting: the text is still handed back; nothing is stored any more.
    }
    return text;
}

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
        emit model.exportFailed(exportFailedPrefix + ImportRoad::messageOf(std::current_exception()));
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
        emit model.exportFailed(exportFailedPrefix + file.errorString());
}

void AppModel::copyTranscriptToPasteboard() { ReviewRoad::copyTranscriptToPasteboard(*this); }

void AppModel::presentSummary(SummaryStyle style) { ReviewRoad::presentSummary(*this, style); }

void AppModel::presentProofreading() { ReviewRoad::presentProofreading(*this); }

std::optional<std::vector<ProofreadingSuggestion>> AppModel::runProofreading(const QUuid &documentID,
                                                                             std::stop_token stopToken) {
    return ReviewRoad::runProofreading(*this, documentID, stopToken);
}

void AppModel::applyProofreadingSuggestions(const std::vector<ProofreadingSuggestion> &suggestions,
                                            const QUuid &documentID) {
    ReviewRoad::applyProofreadingSuggestions(*this, suggestions, documentID);
}

std::optional<QString> AppModel::generateSummary(const QUuid &documentID, SummaryStyle style,
                                                 std::optional<int> targetWordCount,
                                                 const std::optional<QString> &outputLanguageCode,
                                                 std::stop_token stopToken) {
    return ReviewRoad::generateSummary(*this, documentID, style, targetWordCount, outputLanguageCode, stopToken);
}

void AppModel::exportSummary(const QString &text, const QUuid &documentID, SummaryStyle style,
                             std::optional<int> targetWordCount, const std::optional<QString> &outputLanguageCode,
                             SummaryExportFormat format) {
    ReviewRoad::exportSummary(*this, text, documentID, style, targetWordCount, outputLanguageCode, format);
}

void AppModel::cancelLanguageModel() { localLanguageModelService().cancel(); }

} // namespace quillon
