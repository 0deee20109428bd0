/*
 * Tests of ProofreadingSheetModel over a three-line English transcript, each line with a
 * misspelling and the middle one without a speaker. The system language model is scripted with
 * queued guided replies, failures or a blocking responder. The sheet is built lazily by sheet(),
 * so a test can set the engine's state first, and review() pumps the event loop until either the
 * sheet or the service settles. The tests follow content, action and enabled states through engine
 * availability, ticking and applying suggestions, empty and failed reviews, closing mid-review and
 * deleting the document.
 */
#include "SheetModelFixture.h"

#include "QuillonDesk/Sheets/ProofreadingSheetModel.h"

#include <QSignalSpy>

#include <thread>

using namespace quillon;
using namespace quillon::tests;
using testsupport::ScriptedSystemLanguageModel;
using Content = ProofreadingSheetModel::Content;
using Action = ProofreadingSheetModel::Action;

namespace {

/// The system model's guided reply correcting the lines `index` → text of one batch.
ScriptedSystemLanguageModel::Reply corrections(const std::vector<std::pair<int, std::string>> &lines) {
    // An empty `lines` still yields a "corrections" key holding an empty array; the no-suggestions
    // test relies on this.
    auto list = platform::ai::GeneratedContent::array();
    for (const auto &[index, text] : lines)
        list.push_back({{"index", index}, {"correctedText", text}});
    return platform::ai::GeneratedContent{{"corrections", list}};
}

class ProofreadingSheetModelTest : public SheetModelTest {
protected:
    // The empty speaker of the second line is why its suggestion must report no speaker at all.
    ProofreadingSheetModelTest() : document(transcript("en-US", {{"Anna", "teh plan"}, {"", "its fine"}, {"Bo", "recieve it"}})) {}

    ProofreadingSheetModel &sheet() {
        // Creation waits until first use, after the test has scripted the system model, so the
        // constructor reads the engine status the test set up; the callback only counts
        // dismissals.
        if (!sheet_) {
            modelWith({document});
            sheet_ = std::make_unique<ProofreadingSheetModel>(model(), document.id, [this] { ++dismissals; },
                                                              availability());
        }
        return *sheet_;
    }
    /// Starts a review and waits until the sheet has its result or the service its failure.
    void review() {
        sheet().startReview();
        // Waiting on the service's lastError as well keeps a scripted failure from running into
        // the timeout; the ASSERT only leaves this helper, so callers check the outcome
        // themselves.
        ASSERT_TRUE(waitUntil([&] { return sheet().hasReviewed() || proofreading->lastError().has_value(); }));
    }

    TranscriptDocument document;
    int dismissals = 0;
    std::unique_ptr<ProofreadingSheetModel> sheet_;
};

} // namespace

TEST_F(ProofreadingSheetModelTest, AnUnavailableEngineSaysWhyAndCannotReview) {
    // Set before sheet() so that the freshly built sheet starts out unavailable.
    systemModel->setSupportedBySystem(false);
    ProofreadingSheetModel &model = sheet();
    EXPECT_EQ(model.content(), Content::unavailable);
    EXPECT_EQ(model.engineStatus().unavailableSymbol, "apple.intelligence");
    EXPECT_EQ(model.engineStatus().description,
              "Local AI summaries require a newer version of the system. Choose Downloaded local model in Settings > "
              "General.");
    EXPECT_EQ(model.action(), Action::review);
    EXPECT_FALSE(model.isReviewEnabled());
    EXPECT_EQ(model.engineSentence(), "System language model looks for clear spelling and writing errors without "
                                      "intentionally changing the content.");

    // The downloaded engine without its model: the model is still named, with its status line.
    QSignalSpy changes(&model, &ProofreadingSheetModel::changed);
    // Switching the engine alone must make the existing sheet emit changed and recompute its
    // status.
    this->model().setAITextEngine(AITextEngine::downloaded);
    EXPECT_GE(changes.count(), 1);
    const AIEngineStatus status = model.engineStatus();
    EXPECT_EQ(model.content(), Content::unavailable);
    EXPECT_EQ(status.unavailableSymbol, "cpu");
    EXPECT_EQ(status.label, "Gemma 3 · 1B · llama.cpp");
    EXPECT_EQ(status.description, "Gemma 3 · 1B must be downloaded in Settings > Models.");
    EXPECT_FALSE(model.isReviewEnabled());

    // Once the model is on disk the sheet recovers by itself.
    installLanguageModel();
    // No new sheet is built: the same instance leaves unavailable once the model is installed.
    EXPECT_EQ(model.content(), Content::intro);
    EXPECT_TRUE(model.isReviewEnabled());
}

TEST_F(ProofreadingSheetModelTest, AReviewTicksEverySuggestionAndAppliesOnlyTheTickedOnesInListOrder) {
    // The indices 0, 1 and 2 address the transcript lines in order.
    systemModel->queue(corrections({{0, "The plan"}, {1, "It's fine"}, {2, "Receive it"}}));
    ProofreadingSheetModel &model = sheet();
    EXPECT_EQ(model.content(), Content::intro);
    review();
    ASSERT_TRUE(model.hasReviewed());
    ASSERT_EQ(model.suggestions().size(), 3u);
    EXPECT_EQ(model.content(), Content::suggestions);
    EXPECT_EQ(model.action(), Action::apply);
    EXPECT_EQ(model.suggestions()[1].speaker, std::nullopt) << "a line without a speaker shows none";
    for (const ProofreadingSuggestion &suggestion : model.suggestions())
        EXPECT_TRUE(model.isSelected(suggestion.segmentID));
    EXPECT_TRUE(model.isApplyEnabled());

    for (const ProofreadingSuggestion &suggestion : model.suggestions())
        model.setSelected(suggestion.segmentID, false);
    EXPECT_FALSE(model.isApplyEnabled());
    // A random id that belongs to no suggestion must not count as a selection.
    model.setSelected(QUuid::createUuid(), true);
    EXPECT_FALSE(model.isApplyEnabled()) << "only the suggestions' own lines can be ticked";
    // Ticked in reverse order on purpose; applying still follows list order.
    model.setSelected(model.suggestions()[2].segmentID, true);
    model.setSelected(model.suggestions()[0].segmentID, true);
    EXPECT_TRUE(model.isApplyEnabled());

    model.applySelectedCorrections();
    EXPECT_EQ(dismissals, 1);
    const TranscriptDocument &applied = *this->model().document(document.id);
    EXPECT_EQ(applied.segments[0].text, "The plan");
    EXPECT_EQ(applied.segments[1].text, "its fine") << "an unticked suggestion is not applied";
    EXPECT_EQ(applied.segments[2].text, "Receive it");
}

TEST_F(ProofreadingSheetModelTest, AReviewWithoutSuggestionsLeavesOnlyClose) {
    systemModel->queue(corrections({}));
    ProofreadingSheetModel &model = sheet();
    review();
    EXPECT_TRUE(model.hasReviewed());
    EXPECT_EQ(model.content(), Content::noSuggestions);
    EXPECT_EQ(model.action(), Action::none);
    EXPECT_TRUE(model.isCloseEnabled());
}

TEST_F(ProofreadingSheetModelTest, AFailedReviewKeepsTheIntroAndShowsTheServicesMessage) {
    systemModel->queue(ScriptedSystemLanguageModel::Failure{"The model is busy."});
    ProofreadingSheetModel &model = sheet();
    review();
    EXPECT_FALSE(model.hasReviewed());
    EXPECT_EQ(model.content(), Content::intro);
    ASSERT_TRUE(model.errorText().has_value());
    EXPECT_TRUE(model.errorText()->contains("The model is busy.")) << model.errorText()->toStdString();
    EXPECT_TRUE(model.isReviewEnabled()) << "the user can try again";
}

TEST_F(ProofreadingSheetModelTest, WhileTheReviewRunsCloseAndReviewAreDisabledAndClosingStopsIt) {
    std::atomic<bool> release = false;
    // The responder polls every 2 ms until `release` is set, which holds the review in the
    // reviewing state for as long as the test needs.
    systemModel->setResponder([&](const ScriptedSystemLanguageModel::Request &) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return ScriptedSystemLanguageModel::Reply(corrections({{0, "The plan"}}));
    });
    ProofreadingSheetModel &model = sheet();
    model.startReview();
    ASSERT_TRUE(waitUntil([&] { return model.content() == Content::reviewing; }));
    EXPECT_FALSE(model.isCloseEnabled());
    EXPECT_FALSE(model.isReviewEnabled());
    EXPECT_EQ(model.progress(), 0.0);

    // The sheet goes away: its review is cancelled and leaves the sheet as it was, while the
    // application runs on (no shutdown stops it for the sheet).
    model.disappear();
    // Released only after disappear(), so the reply arrives for a review that has already been
    // cancelled.
    release = true;
    ASSERT_TRUE(waitUntil([&] { return !proofreading->isReviewing(); }));
    // The road hands its result over just after the service ends: give it ample time to arrive.
    EXPECT_FALSE(waitUntil([&] { return model.hasReviewed(); }, std::chrono::seconds(1)));
    EXPECT_EQ(model.content(), Content::intro);
}

TEST_F(ProofreadingSheetModelTest, ADeletedDocumentCannotBeReviewedAndAKeptListStillApplies) {
    systemModel->queue(corrections({{0, "The plan"}}));
    ProofreadingSheetModel &model = sheet();
    review();
    ASSERT_EQ(model.action(), Action::apply);

    // The engine becomes unavailable: the list gives way, the action stays with its selection.
    this->model().setAITextEngine(AITextEngine::downloaded);
    // The downloaded engine without its model makes the sheet unavailable, yet the kept suggestion
    // list still backs Action::apply.
    EXPECT_EQ(model.content(), Content::unavailable);
    EXPECT_EQ(model.action(), Action::apply);
    EXPECT_TRUE(model.isApplyEnabled());

    this->model().deleteDocuments(*this->model().document(document.id));
    EXPECT_FALSE(model.isReviewEnabled());
    // The document is gone, so applying writes nothing but still dismisses the sheet exactly once.
    model.applySelectedCorrections();
    EXPECT_EQ(dismissals, 1) << "applying to a deleted document changes nothing and closes";
}
