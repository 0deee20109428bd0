#pragma once

#include "QuillonDesk/Model/SummaryStyle.h"
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "platform/ai/SystemLanguageModel.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace quillon {

class LocalLanguageModelService;

/// Writes the summary of a transcript of any length in a chosen style and output language, with
/// the system language model or a downloaded one. Long transcripts are cut into chunks, reduced
/// to working notes and merged before the draft; prose summaries with a target length are then
/// held to it by up to four rewrites.
///
/// Threads: the object and its properties belong to the GUI thread. `generate` blocks and is
/// called on a worker thread; it posts its property changes to the GUI thread in order. The
/// static functions are pure and safe on any thread.
class SummaryService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)

  public:
    /// One engine request: a prompt and a token budget (ignored by the system model) in, the
    /// reply out.
    using Request = std::function<QString(const QString &prompt, int tokenBudget)>;

    static constexpr int chunkCharacters = 7000;
    static constexpr int mergeCharacters = 8500;
    static constexpr int finalSourceCheckCharacters = 2500;
    static constexpr int notesTokenBudget = 900;
    static constexpr int mergeTokenBudget = 1400;
    static constexpr int fixedDraftTokenBudget = 1300;

    /// `systemModel` stands for the system language model (the system's own by default).
    explicit SummaryService(std::shared_ptr<platform::ai::SystemLanguageModel> systemModel = nullptr,
                            QObject *parent = nullptr);

    bool isGenerating() const { return isGenerating_; }
    std::optional<QString> lastError() const { return lastError_; }
    void clearLastError();

    /// The summary text, trimmed and never empty. `outputLanguageCode` absent or "transcript"
    /// means the document's own language; `localModel` present selects the downloaded model
    /// (and runs it), absent the system language model. Blocks. Throws SummaryServiceError,
    /// LocalLanguageModelError, platform::ai::SystemLanguageModelError or
    /// ventrix::CancellationError; every failure after the two preliminary checks also stays in
    /// `lastError`.
    virtual QString generate(const TranscriptDocument &document, SummaryStyle style, std::optional<int> targetWordCount,
                             const std::optional<QString> &outputLanguageCode, LocalLanguageModelService *localModel,
                             std::stop_token stop = {});

    // Chunking and prompts.
    /// The transcript's lines ("speaker: text" or the text), packed into chunks of at most
    /// `chunkCharacters` characters.
    static QStringList transcriptChunks(const std::vector<TranscriptSegment> &segments);
    /// The text itself when it is short enough, else its words packed into pieces of at most
    /// `maxCharacters` characters joined by single spaces.
    static QStringList splitIntoWordChunks(const QString &text, int maxCharacters);
    /// Labels the notes "PART n:" and joins them; while the result is longer than
    /// `mergeCharacters`, merges it in pieces through `request`, testing `stop` before each, and
    /// stops once a pass no longer shortens the text.
    static QString mergeNotes(const QStringList &notes, const Request &request, const QString &languageName,
                              std::stop_token stop = {});
    /// The English name of a language code ("sv" gives "Swedish"); the code itself when unknown.
    static QString languageName(const QString &languageCode);
    static QString notesPrompt(int part, int partCount, const QString &languageName, const QString &chunk);
    static QString mergePrompt(const QString &languageName, const QString &piece);
    static QString draftPrompt(SummaryStyle style, std::optional<int> targetWordCount, const QString &languageName,
                               const QString &title, const QString &sourceMaterial, const QString &sourceKind,
                               const QString &finalSourceCheck);
    /// The instructions of every system-model session.
    static QString instructions();

    // Length control.
    /// The target clamped to 100...2000 words.
    static int clampedTarget(int target);
    static std::pair<int, int> targetWordRange(int target);
    static int paragraphCount(int target);
    static std::pair<int, int> paragraphWordRange(int target);
    static QString styleInstruction(SummaryStyle style, std::optional<int> target);
    static QString proseInstruction(int target, const QString &adjective, const QString &emphasis);
    static int localTokenBudget(int target, const QString &languageCode);
    static int compressionTokenBudget(int target, int draftWordCount, const QString &languageCode);
    static bool needsRevision(const QString &text, int target);
    static int draftScore(const QString &text, int target);
    static QString revisionPrompt(const QString &draft, int target, const QString &languageName);
    /// Rewrites the draft up to four times until it fits its target; returns the first
    /// acceptable text, else the best-scoring one.
    static QString reviseToLength(const QString &draft, int target, const QString &languageName,
                                  const QString &languageCode, const Request &request, std::stop_token stop = {});
    /// The number of maximal runs of non-whitespace characters.
    static int wordCount(const QString &text);
    /// Not empty after trimming, and ending with a closing mark (. ! ? … " ' » ”).
    static bool isFinished(const QString &text);

  signals:
    void isGeneratingChanged();
    void lastErrorChanged();

  private:
    QString summarize(const TranscriptDocument &document, SummaryStyle style, std::optional<int> targetWordCount,
                      const QString &languageCode, const Request &request, std::stop_token stop);
    void setIsGenerating(bool generating);
    void setLastError(const std::optional<QString> &error);

    std::shared_ptr<platform::ai::SystemLanguageModel> systemModel_;
    bool isGenerating_ = false;
    std::optional<QString> lastError_;
};

} // namespace quillon
