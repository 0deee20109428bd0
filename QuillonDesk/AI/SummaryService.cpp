/*
 * Produces a summary from start to finish. It picks the engine, publishes progress and errors on
 * the object's properties, and runs the chunk, notes, merge, draft and length-revision steps.
 * generate checks preconditions, then marks the object as generating on its own thread. It builds
 * one Request closure for either the downloaded model or the system model and passes it to
 * summarize. Any std::exception is recorded in lastError and rethrown. summarize asks for notes
 * per chunk when there are several, merges them, requests a draft, and hands length-controlled
 * prose to reviseToLength.
 */
#include "QuillonDesk/AI/SummaryService.h"

#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/AI/MainThreadDispatch.h"
#include "QuillonDesk/AI/SummaryServiceError.h"
#include "QuillonDesk/AI/TextCharacters.h"
#include "QuillonDesk/Model/LanguageCodes.h"
#include "VentrixCore/Core/Cancellation.h"

namespace quillon {

// A null model falls back to the system default, so systemModel_ is assumed non-null everywhere
// below.
SummaryService::SummaryService(std::shared_ptr<platform::ai::SystemLanguageModel> systemModel, QObject *parent)
    : QObject(parent),
      systemModel_(systemModel ? std::move(systemModel) : platform::ai::SystemLanguageModel::systemDefault()) {}

void SummaryService::clearLastError() {
    setLastError(std::nullopt);
}

void SummaryService::setIsGenerating(bool generating) {
    assignObservable(this, isGenerating_, generating, &SummaryService::isGeneratingChanged);
}

void SummaryService::setLastError(const std::optional<QString> &error) {
    assignObservable(this, lastError_, error, &SummaryService::lastErrorChanged);
}

QString SummaryService::generate(const TranscriptDocument &document, SummaryStyle style,
                                 std::optional<int> targetWordCount, const std::optional<QString> &outputLanguageCode,
                                 LocalLanguageModelService *localModel, std::stop_token stop) {
    // These checks run before the properties are touched, so their errors leave isGenerating and
    // lastError as they were.
    if (document.segments.empty()) throw SummaryServiceError::emptyTranscript();
    if (!localModel) {
        const auto availability = currentLocalAIAvailability(*systemModel_);
        if (availability != LocalAIAvailability::available) throw SummaryServiceError::unavailable(availability);
    }

    // Marking the run and clearing the previous error happen before any engine work, so the GUI
    // sees the run start even if the next check fails.
    onObjectThread(this, [this] {
        setIsGenerating(true);
        setLastError(std::nullopt);
    });
    try {
        const QString languageCode = primaryLanguageCode(outputLanguageCode, document.languageCode);
        Request request;
        if (localModel) {
            // These local-model checks sit inside the try, so their failures are recorded in
            // lastError.
            localModel->requireSupportedProcessor();
            const auto model = localModel->selectedModel();
            if (!localModel->isInstalled(model)) throw LocalLanguageModelError::modelNotInstalled(model.title);
            // The closure uses the token budget and the stop token for every request to the
            // downloaded model.
            request = [localModel, stop](const QString &prompt, int budget) {
                return localModel->generate(prompt, budget, stop);
            };
        } else {
            if (!systemModel_->isSupportedBySystem()) {
                throw SummaryServiceError::unavailable(LocalAIAvailability::requiresNewerSystem);
            }
            if (!systemModel_->supportsLocale(languageCode.toStdString())) {
                throw SummaryServiceError::unsupportedLanguage(languageName(languageCode));
            }
            // A fresh session per request: no request sees the conversation of another.
            request = [model = systemModel_](const QString &prompt, int) {
                // The budget is ignored and no stop token reaches the session. A system-model
                // request can only be abandoned between requests, at the throwIfCancelled checks.
                const auto session = model->makeSession(instructions().toStdString());
                return QString::fromStdString(session->respond(prompt.toStdString(), {})).trimmed();
            };
        }
        const QString text = summarize(document, style, targetWordCount, languageCode, request, stop).trimmed();
        // A reply made only of whitespace counts as no summary.
        if (text.isEmpty()) throw SummaryServiceError::emptyResponse();
        onObjectThread(this, [this] { setIsGenerating(false); });
        return text;
    } catch (const std::exception &error) {
        // The exception text is copied before posting, because the exception object ends with the
        // catch.
        const QString description = QString::fromUtf8(error.what());
        onObjectThread(this, [this, description] {
            setLastError(description);
            setIsGenerating(false);
        });
        // The original exception is rethrown, so callers can still tell the error types apart.
        throw;
    }
}

QString SummaryService::summarize(const TranscriptDocument &document, SummaryStyle style,
                                  std::optional<int> targetWordCount, const QString &languageCode,
                                  const Request &request, std::stop_token stop) {
    const QString name = languageName(languageCode);
    const QStringList chunks = transcriptChunks(document.segments);

    QString sourceMaterial;
    QString sourceKind = QStringLiteral("transcript");
    // With one chunk the transcript goes straight into the draft prompt. With none, the source
    // material stays empty and the kind stays "transcript".
    if (chunks.size() == 1) {
        sourceMaterial = chunks.front();
    } else if (chunks.size() > 1) {
        QStringList notes;
        for (qsizetype part = 0; part < chunks.size(); ++part) {
            // Cancellation is checked before each notes request. Worked example: three chunks give
            // prompts for parts 1/3, 2/3 and 3/3.
            ventrix::throwIfCancelled(stop);
            notes.append(
                request(notesPrompt(static_cast<int>(part + 1), static_cast<int>(chunks.size()), name, chunks[part]),
                        notesTokenBudget));
        }
        sourceMaterial = mergeNotes(notes, request, name, stop);
        sourceKind = QStringLiteral("working notes from the complete transcript");
    }
    // With several chunks the check quotes the end of the transcript itself, so its conclusion
    // survives the reduction to notes.
    const QString finalSourceCheck =
        TextCharacters::last(chunks.isEmpty() ? sourceMaterial : chunks.back(), finalSourceCheckCharacters);

    // Meeting minutes ignore any target, and a missing target also falls back to the fixed draft
    // budget.
    const bool lengthControlled = targetWordCount && style != SummaryStyle::meetingMinutes;
    // Worked example: a target of 300 in "en" gives 1.45 × 300 + 96 = 531 tokens.
    const int draftBudget = lengthControlled ? localTokenBudget(*targetWordCount, languageCode) : fixedDraftTokenBudget;
    const QString draft =
        request(draftPrompt(style, targetWordCount, name, document.title, sourceMaterial, sourceKind, finalSourceCheck),
                draftBudget);
    if (!lengthControlled) return draft;
    return reviseToLength(draft, *targetWordCount, name, languageCode, request, stop);
}

} // namespace quillon
