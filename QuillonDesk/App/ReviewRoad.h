#pragma once

#include "QuillonDesk/AI/ProofreadingSuggestion.h"
#include "QuillonDesk/Model/SummaryExportFormat.h"
#include "QuillonDesk/Model/SummaryStyle.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <stop_token>
#include <vector>

namespace quillon {

class AppModel;

/// The transcript's way to and from the language-model services and the summary writers: copying
/// a transcript, opening the two review sheets, a proofreading review and its accepted
/// corrections, generating and storing a summary, and exporting an edited summary (stored in its
/// document first, then rendered and written where the user chooses).
///
/// The review and the summary block on a worker thread; they take their copy of the document on
/// the GUI thread and find it again by id once the language model has answered.
class ReviewRoad {
public:
    static void copyTranscriptToPasteboard(AppModel &model);
    static void presentSummary(AppModel &model, SummaryStyle style);
    static void presentProofreading(AppModel &model);
    static std::optional<std::vector<ProofreadingSuggestion>> runProofreading(AppModel &model, const QUuid &documentID,
                                                                              std::stop_token stop);
    static void applyProofreadingSuggestions(AppModel &model, const std::vector<ProofreadingSuggestion> &suggestions,
                                             const QUuid &documentID);
    static std::optional<QString> generateSummary(AppModel &model, const QUuid &documentID, SummaryStyle style,
                                                  std::optional<int> targetWordCount,
                                                  const std::optional<QString> &outputLanguageCode,
                                                  std::stop_token stop);
    static void exportSummary(AppModel &model, const QString &text, const QUuid &documentID, SummaryStyle style,
                              std::optional<int> targetWordCount, const std::optional<QString> &outputLanguageCode,
                              SummaryExportFormat format);
};

} // namespace quillon
