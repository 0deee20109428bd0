#pragma once

#include "QuillonDesk/AI/LocalProofreadingCorrection.h"
#include "QuillonDesk/AI/ProofreadingBatch.h"
#include "QuillonDesk/AI/ProofreadingSuggestion.h"
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "platform/ai/SystemLanguageModel.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace quillon {

class LocalLanguageModelService;

/// Proposes corrections of clear writing errors in a transcript's lines, with the system
/// language model or a downloaded one. It never changes the document: the user picks among the
/// suggestions and the application model applies them.
///
/// Threads: the object and its properties belong to the GUI thread. `review` blocks and is
/// called on a worker thread; it posts its property changes to the GUI thread in order.
class ProofreadingService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isReviewing READ isReviewing NOTIFY isReviewingChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError WRITE setLastError NOTIFY lastErrorChanged)

  public:
    /// Lines and cost units of one request.
    static constexpr int maximumBatchCost = 4500;
    static constexpr int maximumBatchLines = 14;
    /// The downloaded model's answer budget for one batch.
    static constexpr int localTokenBudget = 2200;

    /// `systemModel` stands for the system language model (the system's own by default).
    explicit ProofreadingService(std::shared_ptr<platform::ai::SystemLanguageModel> systemModel = nullptr,
                                 QObject *parent = nullptr);

    bool isReviewing() const { return isReviewing_; }
    double progress() const { return progress_; }
    void setProgress(double progress);
    std::optional<QString> lastError() const { return lastError_; }
    void setLastError(const std::optional<QString> &error);

    /// Reviews the document's lines in batches and returns the suggestions in segment order.
    /// `localModel` present selects the downloaded model (and runs it); absent selects the
    /// system language model. Blocks. Throws ProofreadingError, LocalLanguageModelError,
    /// platform::ai::SystemLanguageModelError or ventrix::CancellationError; every failure after
    /// the two preliminary checks also stays in `lastError`.
    virtual std::vector<ProofreadingSuggestion>
    review(const TranscriptDocument &document, LocalLanguageModelService *localModel, std::stop_token stop = {});

    /// Cuts the segments into numbered batches of at most `maximumCost` cost units (a line costs
    /// its characters plus 24) and `maximumLines` lines; blank segments are left out.
    static std::vector<ProofreadingBatch> makeBatches(const std::vector<TranscriptSegment> &segments, int maximumCost,
                                                      int maximumLines);
    /// The request for one batch, its lines numbered "INDEX <n>: ".
    static QString makePrompt(const std::vector<ProofreadingBatch::Item> &items, const QString &languageName);
    /// The instructions of every system-model session.
    static QString instructions();
    /// Appended to every request to the downloaded model.
    static QString responseFormat();
    /// The suggestions that a reply's (index, text) pairs make for one batch.
    static std::vector<ProofreadingSuggestion> suggestions(const ProofreadingBatch &batch,
                                                           const std::vector<LocalProofreadingCorrection> &corrections);
    /// A start time as "mm:ss" (a negative or non-finite time counts as 0).
    static QString timestamp(double startTime);

  signals:
    void isReviewingChanged();
    void progressChanged();
    void lastErrorChanged();

  private:
    std::vector<ProofreadingSuggestion> reviewWithLocalModel(const TranscriptDocument &document,
                                                             LocalLanguageModelService &localModel,
                                                             std::stop_token stop);
    std::vector<ProofreadingSuggestion> reviewWithAppleModel(const TranscriptDocument &document, std::stop_token stop);
    void setIsReviewing(bool reviewing);

    std::shared_ptr<platform::ai::SystemLanguageModel> systemModel_;
    bool isReviewing_ = false;
    double progress_ = 0;
    std::optional<QString> lastError_;
};

} // namespace quillon
