/*
 * Runs a proofreading review on a worker thread and mirrors its state in properties on the
 * object's thread. review checks its preconditions and marks the start. It then sends each batch
 * from makeBatches either to the downloaded model, whose text reply goes through
 * LocalProofreadingResponseParser, or to a fresh system-model session that returns structured
 * content. Both paths turn each batch's corrections into suggestions. Every property change goes
 * through onObjectThread, so changes keep their order, and assignObservable emits a signal only
 * for a real change.
 */
#include "QuillonDesk/AI/ProofreadingService.h"

#include "QuillonDesk/AI/GeneratedProofreadingBatch.h"
#include "QuillonDesk/AI/LocalAIAvailability.h"
#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/AI/LocalProofreadingResponseParser.h"
#include "QuillonDesk/AI/MainThreadDispatch.h"
#include "QuillonDesk/AI/ProofreadingError.h"
#include "QuillonDesk/AI/SummaryService.h"
#include "VentrixCore/Core/Cancellation.h"

namespace quillon {

// A null systemModel is replaced by systemDefault(), so the member is either the injected model or
// the platform's own.
ProofreadingService::ProofreadingService(std::shared_ptr<platform::ai::SystemLanguageModel> systemModel,
                                         QObject *parent)
    : QObject(parent),
      systemModel_(systemModel ? std::move(systemModel) : platform::ai::SystemLanguageModel::systemDefault()) {}

void ProofreadingService::setProgress(double progress) {
    assignObservable(this, progress_, progress, &ProofreadingService::progressChanged);
}

void ProofreadingService::setLastError(const std::optional<QString> &error) {
    assignObservable(this, lastError_, error, &ProofreadingService::lastErrorChanged);
}

void ProofreadingService::setIsReviewing(bool reviewing) {
    assignObservable(this, isReviewing_, reviewing, &ProofreadingService::isReviewingChanged);
}

std::vector<ProofreadingSuggestion> ProofreadingService::review(const TranscriptDocument &document,
                                                                LocalLanguageModelService *localModel,
                                                                std::stop_token stop) {
    // These checks run before any property change, so their failures leave isReviewing and
    // lastError untouched. The system model's availability is checked only when no local model is
    // given.
    if (document.segments.empty()) throw ProofreadingError::emptyTranscript();
    if (!localModel) {
        const auto availability = currentLocalAIAvailability(*systemModel_);
        if (availability != LocalAIAvailability::available) throw ProofreadingError::unavailable(availability);
    }

    // The reset is queued before the work starts and the later updates queue behind it, so a new
    // review never shows the previous error or progress.
    onObjectThread(this, [this] {
        setIsReviewing(true);
        setProgress(0.0);
        setLastError(std::nullopt);
    });
    try {
        auto suggestions =
            localModel ? reviewWithLocalModel(document, *localModel, stop) : reviewWithAppleModel(document, stop);
        onObjectThread(this, [this] {
            setProgress(1.0);
            setIsReviewing(false);
        });
        return suggestions;
    } catch (const std::exception &error) {
        const QString description = QString::fromUtf8(error.what());
        onObjectThread(this, [this, description] {
            setLastError(description);
            setIsReviewing(false);
        });
        throw;
    }
}

std::vector<ProofreadingSuggestion> ProofreadingService::reviewWithLocalModel(const TranscriptDocument &document,
                                                                              LocalLanguageModelService &localModel,
                                                                              std::stop_token stop) {
    // These checks run inside review's try, so unlike the two early checks their failures end up
    // in lastError.
    localModel.requireSupportedProcessor();
    const auto model = localModel.selectedModel();
    if (!localModel.isInstalled(model)) throw LocalLanguageModelError::modelNotInstalled(model.title);

    const QString languageName = SummaryService::languageName(document.languageCode);
    const auto batches = makeBatches(document.segments, maximumBatchCost, maximumBatchLines);
    std::vector<ProofreadingSuggestion> result;
    for (std::size_t done = 0; done < batches.size(); ++done) {
        // Cancellation is checked between batches, and stop is also handed to generate for the
        // wait within a batch.
        ventrix::throwIfCancelled(stop);
        const QString request = makePrompt(batches[done].items, languageName) + responseFormat();
        const QString reply = localModel.generate(request, localTokenBudget, stop);
        // One unusable reply makes parse throw and ends the whole review, and the suggestions from
        // earlier batches are lost with it.
        const auto found = suggestions(batches[done], LocalProofreadingResponseParser::parse(reply));
        result.insert(result.end(), found.begin(), found.end());
        // Example: with 4 batches, progress goes 0.25, 0.5, 0.75 and then 1.0.
        const double fraction = double(done + 1) / double(batches.size());
        onObjectThread(this, [this, fraction] { setProgress(fraction); });
    }
    return result;
}

std::vector<ProofreadingSuggestion> ProofreadingService::reviewWithAppleModel(const TranscriptDocument &document,
                                                                              std::stop_token stop) {
    // Both refusals happen inside review's try, so an older system or an unsupported language also
    // lands in lastError.
    if (!systemModel_->isSupportedBySystem()) {
        throw ProofreadingError::unavailable(LocalAIAvailability::requiresNewerSystem);
    }
    const QString languageName = SummaryService::languageName(document.languageCode);
    if (!systemModel_->supportsLocale(document.languageCode.toStdString())) {
        throw ProofreadingError::unsupportedLanguage(languageName);
    }

    const auto batches = makeBatches(document.segments, maximumBatchCost, maximumBatchLines);
    std::vector<ProofreadingSuggestion> result;
    for (std::size_t done = 0; done < batches.size(); ++done) {
        ventrix::throwIfCancelled(stop);
        // A fresh session for every batch: no batch sees another's requests or replies.
        const auto session = systemModel_->makeSession(instructions().toStdString());
        const auto content = session->respond(makePrompt(batches[done].items, languageName).toStdString(),
                                              GeneratedProofreadingBatch::generationSchema(), true, {});
        // The generated corrections are copied into the same form the local path uses, so
        // suggestions treats both paths alike.
        std::vector<LocalProofreadingCorrection> corrections;
        for (const auto &correction : GeneratedProofreadingBatch::fromGeneratedContent(content).corrections) {
            corrections.push_back({correction.index, correction.correctedText});
        }
        const auto found = suggestions(batches[done], corrections);
        result.insert(result.end(), found.begin(), found.end());
        const double fraction = double(done + 1) / double(batches.size());
        onObjectThread(this, [this, fraction] { setProgress(fraction); });
    }
    return result;
}

} // namespace quillon
