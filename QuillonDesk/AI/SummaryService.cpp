#include "QuillonDesk/AI/SummaryService.h"

#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/AI/MainThreadDispatch.h"

#include <stdexcept>

namespace quillon {

SummaryService::SummaryService(std::shared_ptr<platform::ai::SystemLanguageModel> systemModel, QObject *parent)
    : QObject(parent),
      systemModel_(systemModel ? std::move(systemModel) : platform::ai::SystemLanguageModel::systemDefault()) {}

void SummaryService::clearLastError() { setLastError(std::nullopt); }

void SummaryService::setIsGenerating(bool generating) {
    assignObservable(this, isGenerating_, generating, &SummaryService::isGeneratingChanged);
}

void SummaryService::setLastError(const std::optional<QString> &error) {
    assignObservable(this, lastError_, error, &SummaryService::lastErrorChanged);
}

QString SummaryService::generate(const TranscriptDocument &, SummaryStyle, std::optional<int>,
                                 const std::optional<QString> &, LocalLanguageModelService *, std::stop_token) {
    throw std::logic_error("not built yet");
}

} // namespace quillon
