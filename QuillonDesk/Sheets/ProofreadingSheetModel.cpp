/*
 * Decides what the proofreading sheet shows from the application model and its proofreading and
 * local language model services, and emits changed whenever any of them reports a change. Every
 * getter recomputes from those sources on each call. The only state kept here is the last review's
 * suggestions, the ticked ones and whether a review has finished. startReview runs the review
 * through ViewRoad, finishReview stores its result, and applySelectedCorrections or close end the
 * sheet through the dismiss callback.
 */
#include "QuillonDesk/Sheets/ProofreadingSheetModel.h"

#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/AI/ProofreadingService.h"
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Sheets/ViewRoad.h"

#include <algorithm>

namespace quillon {

// An empty availability reader is replaced by the system's own, so availability_ is never empty
// afterwards; an empty dismiss likewise becomes one that clears the model's proofreading
// presentation flag.
ProofreadingSheetModel::ProofreadingSheetModel(AppModel &model, const QUuid &documentID, std::function<void()> dismiss,
                                               LocalAIAvailabilityReader availability, QObject *parent)
    : QObject(parent), model_(model), documentID_(documentID), dismiss_(std::move(dismiss)),
      availability_(availability ? std::move(availability) : AIEngineStatus::systemReader()) {
    if (!dismiss_)
        dismiss_ = [&model] { model.setProofreadingPresented(false); };
    const auto refresh = [this] { emit changed(); };
    connect(&model_, &AppModel::documentsChanged, this, refresh);
    connect(&model_, &AppModel::aiTextEngineChanged, this, refresh);
    ProofreadingService &service = model_.proofreadingService();
    connect(&service, &ProofreadingService::isReviewingChanged, this, refresh);
    connect(&service, &ProofreadingService::progressChanged, this, refresh);
    connect(&service, &ProofreadingService::lastErrorChanged, this, refresh);
    LocalLanguageModelService &language = model_.localLanguageModelService();
    connect(&language, &LocalLanguageModelService::selectedModelIDChanged, this, refresh);
    connect(&language, &LocalLanguageModelService::installedModelsChanged, this, refresh);
}

ProofreadingSheetModel::~ProofreadingSheetModel() = default;

AIEngineStatus ProofreadingSheetModel::engineStatus() const { return AIEngineStatus::of(model_, availability_); }

QString ProofreadingSheetModel::engineSentence() const {
    return engineStatus().label +
           QStringLiteral(" looks for clear spelling and writing errors without intentionally changing the content.");
}

ProofreadingSheetModel::Content ProofreadingSheetModel::content() const {
    // Availability comes first: a sheet holding suggestions shows the unavailable page once the
    // engine stops being available, and the suggestions come back if it returns.
    if (!engineStatus().isAvailable)
        return Content::unavailable;
    if (model_.proofreadingService().isReviewing())
        return Content::reviewing;
    if (hasReviewed_)
        return suggestions_.empty() ? Content::noSuggestions : Content::suggestions;
    return Content::intro;
}

ProofreadingSheetModel::Action ProofreadingSheetModel::action() const {
    if (!hasReviewed_)
        return Action::review;
    // After a review, an empty result leaves no action button at all.
    return suggestions_.empty() ? Action::none : Action::apply;
}

bool ProofreadingSheetModel::isReviewEnabled() const {
    // A review needs a document that still exists and has segments, no review running, and an
    // available engine.
    const TranscriptDocument *document = model_.document(documentID_);
    return document && !document->segments.empty() && !model_.proofreadingService().isReviewing() &&
           engineStatus().isAvailable;
}

bool ProofreadingSheetModel::isCloseEnabled() const { return !model_.proofreadingService().isReviewing(); }

double ProofreadingSheetModel::progress() const { return model_.proofreadingService().progress(); }

std::optional<QString> ProofreadingSheetModel::errorText() const { return model_.proofreadingService().lastError(); }

void ProofreadingSheetModel::setSelected(const QUuid &segmentID, bool selected) {
    const bool known = std::any_of(suggestions_.begin(), suggestions_.end(),
                                   [&](const ProofreadingSuggestion &item) { return item.segmentID == segmentID; });
    // Unknown ids and unchanged states are ignored without emitting changed, which also stops the
    // sheet's checkbox sync from echoing back here.
    if (!known || isSelected(segmentID) == selected)
        return;
    if (selected)
        selectedSuggestionIDs_.insert(segmentID);
    else
        selectedSuggestionIDs_.remove(segmentID);
    emit changed();
}

void ProofreadingSheetModel::startReview() {
    if (reviewTask_)
        reviewTask_->cancel();
    const QUuid documentID = documentID_;
    AppModel *model = &model_;
    // Only the review started last may fill the sheet, and only when nobody cancelled it: a
    // review that had already received its answer when it was stopped still ends with a list.
    std::shared_ptr<std::shared_ptr<RoadTask>> self = std::make_shared<std::shared_ptr<RoadTask>>();
    // The completion must compare against its own task, which exists only once run returns, so it
    // captures a holder that is filled right after.
    reviewTask_ = ViewRoad::run(
        model_, this, [model, documentID](std::stop_token stop) { return model->runProofreading(documentID, stop); },
        [this, self](std::optional<std::vector<ProofreadingSuggestion>> result) {
            // A result from an older review finds a newer task in reviewTask_ and is dropped.
            if (reviewTask_ == *self && !reviewTask_->isCancelled())
                finishReview(std::move(result));
        });
    *self = reviewTask_;
}

void ProofreadingSheetModel::finishReview(std::optional<std::vector<ProofreadingSuggestion>> result) {
    // A review that failed, was cancelled or lost its document leaves the sheet as it was.
    if (!result)
        return;
    suggestions_ = std::move(*result);
    // A new result starts with every suggestion ticked.
    selectedSuggestionIDs_.clear();
    for (const ProofreadingSuggestion &suggestion : suggestions_)
        selectedSuggestionIDs_.insert(suggestion.segmentID);
    // hasReviewed_ is set even for an empty list, which turns the content to noSuggestions and the
    // action to none.
    hasReviewed_ = true;
    emit changed();
}

void ProofreadingSheetModel::applySelectedCorrections() {
    std::vector<ProofreadingSuggestion> accepted;
    for (const ProofreadingSuggestion &suggestion : suggestions_)
        if (selectedSuggestionIDs_.contains(suggestion.segmentID))
            accepted.push_back(suggestion);
    model_.applyProofreadingSuggestions(accepted, documentID_);
    dismiss_();
}

void ProofreadingSheetModel::close() { dismiss_(); }

void ProofreadingSheetModel::disappear() {
    // The completion handler in startReview checks isCancelled, so a review stopped here leaves
    // the sheet's list unchanged.
    if (reviewTask_)
        reviewTask_->cancel();
}

} // namespace quillon
