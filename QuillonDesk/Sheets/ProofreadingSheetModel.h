#pragma once

#include "QuillonDesk/AI/ProofreadingSuggestion.h"
#include "QuillonDesk/Sheets/AIEngineStatus.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillon {

class AppModel;
class RoadTask;

/// What the proofreading sheet shows and does: one review of one transcript by the chosen AI text
/// engine, every suggestion beside the line as transcribed, and the corrections the user accepts
/// applied in one step. Nothing in the transcript changes before "Apply Selected Corrections".
///
/// The review result is view state: it lives as long as the sheet and is dropped with it. The
/// sheet looks its document up by id whenever it needs it, so it always sees the current text.
/// GUI thread only; the review itself runs on a road of the application model.
class ProofreadingSheetModel : public QObject {
    Q_OBJECT
public:
    /// The content area, decided in this order.
    enum class Content {
        unavailable,   ///< the engine cannot write now
        reviewing,     ///< the service reviews: progress
        noSuggestions, ///< reviewed, nothing to correct
        intro,         ///< not reviewed yet
        suggestions,   ///< reviewed, with the list
    };
    /// The action button of the bar.
    enum class Action { review, apply, none };

    /// `dismiss` closes the sheet; by default it clears the model's presentation flag.
    ProofreadingSheetModel(AppModel &model, const QUuid &documentID, std::function<void()> dismiss = {},
                           LocalAIAvailabilityReader availability = {}, QObject *parent = nullptr);
    ~ProofreadingSheetModel() override;

    const QUuid &documentID() const { return documentID_; }
    AIEngineStatus engineStatus() const;
    /// "<engine label> looks for clear spelling and writing errors without intentionally changing the content."
    QString engineSentence() const;
    Content content() const;
    Action action() const;
    bool isReviewEnabled() const;
    bool isApplyEnabled() const { return !selectedSuggestionIDs_.isEmpty(); }
    bool isCloseEnabled() const;
    /// The service's progress, 0 to 1.
    double progress() const;
    /// The service's last failure, shown as it is.
    std::optional<QString> errorText() const;

    const std::vector<ProofreadingSuggestion> &suggestions() const { return suggestions_; }
    const QSet<QUuid> &selectedSuggestionIDs() const { return selectedSuggestionIDs_; }
    bool hasReviewed() const { return hasReviewed_; }
    /// The "Apply" checkbox of one row.
    bool isSelected(const QUuid &segmentID) const { return selectedSuggestionIDs_.contains(segmentID); }
    void setSelected(const QUuid &segmentID, bool selected);

    /// "Review Spelling": cancels a review that runs and starts a new one.
    void startReview();
    /// "Apply Selected Corrections": hands the ticked suggestions, in list order, to the
    /// application model, then closes the sheet.
    void applySelectedCorrections();
    /// "Close": closes the sheet and nothing else.
    void close();
    /// The sheet went away: its review stops.
    void disappear();

signals:
    /// Anything the sheet shows may have changed.
    void changed();

private:
    void finishReview(std::optional<std::vector<ProofreadingSuggestion>> result);

    AppModel &model_;
    const QUuid documentID_;
    std::function<void()> dismiss_;
    LocalAIAvailabilityReader availability_;

    std::vector<ProofreadingSuggestion> suggestions_;
    QSet<QUuid> selectedSuggestionIDs_;
    bool hasReviewed_ = false;
    std::shared_ptr<RoadTask> reviewTask_;
};

} // namespace quillon
