#include "QuillonDesk/AI/ProofreadingService.h"

#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/AI/MainThreadDispatch.h"

#include <stdexcept>

namespace quillon {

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

std::vector<ProofreadingSuggestion> ProofreadingService::review(const TranscriptDocument &, LocalLanguageModelService *,
                                                                std::stop_token) {
    throw std::logic_error("not built yet");
}

} // namespace quillon
