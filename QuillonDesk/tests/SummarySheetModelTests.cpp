/*
 * Exercises SummarySheetModel against a fixture app model that holds one Swedish transcript.
 * sheet() builds the sheet lazily: it copies the document into the app model only if it is absent,
 * then calls prepareOnAppear before any test reads it. generate() scripts the system language
 * model's reply and polls until the draft shows it, because generation finishes asynchronously.
 * Stored summaries are read back from the app model for each style and language pair, and
 * QSettings carries the chosen output language. The tests check that saving, closing, a style
 * change and a language change each store the edits, and that a generation still running outlives
 * the sheet.
 */
#include "SheetModelFixture.h"

#include "QuillonDesk/Sheets/SummarySheetModel.h"

#include <QSettings>
#include <QSignalSpy>

#include <thread>

using namespace quillon;
using namespace quillon::tests;
using testsupport::ScriptedSystemLanguageModel;
using Content = SummarySheetModel::Content;

namespace {

// Fixture whose sheet is created at most once per test and torn down with the fixture.
class SummarySheetModelTest : public SheetModelTest {
protected:
    // The transcript language sv-SE is what the sheet's "transcript" selection resolves to,
    // reduced to "sv".
    SummarySheetModelTest()
        : document(transcript("sv-SE", {{"Anna", "Vi kom överens om planen."}, {"Bo", "Budgeten är klar."}})) {}

    /// A sheet on screen for `document` (put into the model first).
    SummarySheetModel &sheet(SummaryStyle style = SummaryStyle::shortBrief) {
        // Only the first call builds the sheet, so a style passed on any later call is ignored.
        if (!sheet_) {
            // A test can upsert summaries into `document` before its first sheet() call, and they
            // reach the app model here; once the document is in the model, later edits to
            // `document` do not.
            if (!model().document(document.id))
                modelWith({document});
            // The dismissal callback only counts calls, and availability() supplies the fixture's
            // engine state.
            sheet_ = std::make_unique<SummarySheetModel>(model(), document.id, style, [this] { ++dismissals; },
                                                         availability());
            // Called before the sheet is handed out, so each test sees it as it stands once it is
            // on screen.
            sheet_->prepareOnAppear();
        }
        return *sheet_;
    }
    // Reads the app model's copy of the document, which is where the sheet writes its saves.
    std::optional<TranscriptSummary> stored(SummaryStyle style, const QString &language) {
        return model().document(document.id)->existingSummary(style, language);
    }
    /// Generates with the scripted model and waits for the sheet to take the text.
    void generate(SummarySheetModel &model, const std::string &reply) {
        // The reply is captured by value because the responder stays installed after generate()
        // returns.
        systemModel->setResponder([reply](const ScriptedSystemLanguageModel::Request &) {
            return ScriptedSystemLanguageModel::Reply(reply);
        });
        model.createSummary();
        // The sheet trims the reply, so the wait compares against trimmed text: "  Planen och
        // budgeten är klara.  " is matched without its outer spaces.
        ASSERT_TRUE(waitUntil([&] { return model.draftText() == QString::fromStdString(reply).trimmed(); }));
    }

    TranscriptDocument document;
    int dismissals = 0;
    // Held by pointer so that a test can destroy the sheet while a generation is still running.
    std::unique_ptr<SummarySheetModel> sheet_;
};

} // namespace

TEST_F(SummarySheetModelTest, AFreshSheetOffersTheSummaryStyleEmptyWithEveryWritingActionOff) {
    SummarySheetModel &model = sheet(SummaryStyle::detailedBrief);
    // Asking for detailedBrief still gives shortBrief.
    EXPECT_EQ(model.style(), SummaryStyle::shortBrief) << "the detailed style is never offered";
    EXPECT_EQ(model.targetWordCount(), 200);
    EXPECT_EQ(model.content(), Content::empty);
    EXPECT_EQ(model.emptyHeadline(), "No summary has been created yet");
    EXPECT_EQ(model.createTitle(), "Create Summary");
    EXPECT_TRUE(model.canCreate());
    EXPECT_FALSE(model.canCopy());
    EXPECT_FALSE(model.canExport());
    EXPECT_FALSE(model.canSave());
    EXPECT_EQ(model.outputLanguageSelection(), "transcript");
    // "transcript" resolves to the document's sv-SE, reduced to "sv".
    EXPECT_EQ(model.resolvedOutputLanguage("transcript"), "sv");
    EXPECT_EQ(model.documentTitle(), "Interview");
    EXPECT_EQ(model.detailText(), "A focused summary of approximately 200 words.");
    EXPECT_EQ(model.engineLine(), "System language model · no API credits");
}

TEST_F(SummarySheetModelTest, TheStoredSummaryOfThePairIsLoadedWithItsLength) {
    // Two stored summaries of the same style that differ only in language, each with its own
    // length.
    document.upsertSummary(QStringLiteral("Planen är klar."), SummaryStyle::shortBrief, 350, QStringLiteral("sv"));
    document.upsertSummary(QStringLiteral("Ein Plan."), SummaryStyle::shortBrief, 150, QStringLiteral("de"));
    SummarySheetModel &model = sheet();
    // The "sv" entry is loaded because the transcript selection resolves to sv, and its 350
    // replaces the default 200.
    EXPECT_EQ(model.draftText(), "Planen är klar.");
    EXPECT_EQ(model.targetWordCount(), 350);
    EXPECT_EQ(model.content(), Content::draft);
    EXPECT_EQ(model.createTitle(), "Create Again");
    EXPECT_FALSE(model.canSave());

    // "de" is a pair of its own.
    model.setOutputLanguageSelection(QStringLiteral("de"));
    // The selection is written to QSettings as soon as it is set.
    EXPECT_EQ(QSettings().value(SummarySheetModel::outputLanguageKey).toString(), "de");
    EXPECT_EQ(model.draftText(), "Ein Plan.");
    EXPECT_EQ(model.targetWordCount(), 150);

    // Meeting minutes: no stored text, the length row hidden, the length kept.
    model.setStyle(SummaryStyle::meetingMinutes);
    EXPECT_EQ(model.content(), Content::empty);
    EXPECT_EQ(model.emptyHeadline(), "No meeting minutes has been created yet");
    EXPECT_FALSE(model.isLengthShown());
    EXPECT_EQ(model.targetWordCount(), 150);
    // The 150 is kept for the other styles, but no length is requested while meeting minutes is
    // chosen.
    EXPECT_EQ(model.requestedWordCount(), std::nullopt);
    EXPECT_EQ(model.detailText(), "Topics, discussion, decisions, actions, and open questions.");
    EXPECT_EQ(SummarySheetModel::styleSymbol(model.style()), "list.clipboard");
}

TEST_F(SummarySheetModelTest, TheLengthIsClampedToItsRange) {
    SummarySheetModel &model = sheet();
    // Values below 100 are raised to 100 and values above 2000 are cut to 2000; for example, 20
    // gives 100 and 5000 gives 2000.
    const std::vector<std::pair<int, int>> cases{{20, 100}, {100, 100}, {650, 650}, {2000, 2000}, {5000, 2000}};
    for (const auto &[typed, kept] : cases) {
        model.setTargetWordCount(typed);
        EXPECT_EQ(model.targetWordCount(), kept) << typed;
    }
}

TEST_F(SummarySheetModelTest, EditsAreStoredTrimmedOnSaveOnALanguageChangeOnAStyleChangeAndOnClose) {
    SummarySheetModel &model = sheet();
    // The leading spaces and the trailing newline are trimmed away when this is stored.
    model.editDraft(QStringLiteral("  Edited text.\n"));
    EXPECT_TRUE(model.canSave());
    model.saveChanges();
    EXPECT_FALSE(model.canSave());
    ASSERT_TRUE(stored(SummaryStyle::shortBrief, "sv").has_value());
    EXPECT_EQ(stored(SummaryStyle::shortBrief, "sv")->text, "Edited text.");
    EXPECT_EQ(stored(SummaryStyle::shortBrief, "sv")->targetWordCount, 200);

    // A language change stores the edits under the language they were made in, then loads.
    model.editDraft(QStringLiteral("Swedish edit."));
    // Switching to "en" first stores "Swedish edit." under sv, then loads the empty en pair.
    model.setOutputLanguageSelection(QStringLiteral("en"));
    EXPECT_EQ(stored(SummaryStyle::shortBrief, "sv")->text, "Swedish edit.");
    EXPECT_EQ(model.draftText(), "");
    EXPECT_FALSE(model.hasUnsavedChanges());

    // A style change stores them under the style and language they were made in, with that
    // style's length, then loads the new style.
    model.editDraft(QStringLiteral("English edit. "));
    // The edit goes to shortBrief/en with that style's 200, and nothing is written for meeting
    // minutes.
    model.setStyle(SummaryStyle::meetingMinutes);
    ASSERT_TRUE(stored(SummaryStyle::shortBrief, "en").has_value());
    EXPECT_EQ(stored(SummaryStyle::shortBrief, "en")->text, "English edit.");
    EXPECT_EQ(stored(SummaryStyle::shortBrief, "en")->targetWordCount, 200);
    EXPECT_FALSE(stored(SummaryStyle::meetingMinutes, "en").has_value());
    EXPECT_EQ(model.draftText(), "");
    EXPECT_FALSE(model.hasUnsavedChanges());

    // Closing stores them, without a length for meeting minutes.
    model.editDraft(QStringLiteral("  Minutes.  "));
    // disappear() stores the edit too, and meeting minutes has no length to store.
    model.disappear();
    ASSERT_TRUE(stored(SummaryStyle::meetingMinutes, "en").has_value());
    EXPECT_EQ(stored(SummaryStyle::meetingMinutes, "en")->text, "Minutes.");
    EXPECT_EQ(stored(SummaryStyle::meetingMinutes, "en")->targetWordCount, std::nullopt);
}

TEST_F(SummarySheetModelTest, ABlankDraftIsNeverStoredAndCopyTakesTheTextAsItStands) {
    SummarySheetModel &model = sheet();
    // A draft made only of whitespace counts as a draft for display, but it can be neither copied
    // nor saved.
    model.editDraft(QStringLiteral(" \n "));
    EXPECT_EQ(model.content(), Content::draft) << "only a truly empty draft is the empty state";
    EXPECT_FALSE(model.canCopy());
    EXPECT_FALSE(model.canSave());
    // The spy proves that neither save nor close writes anything for the blank draft.
    QSignalSpy changes(&this->model(), &AppModel::documentsChanged);
    model.saveChanges();
    model.disappear();
    EXPECT_EQ(changes.count(), 0);

    model.editDraft(QStringLiteral("  two  words\nthree "));
    // Words are counted by runs of whitespace: "  two  words\nthree " gives 3.
    EXPECT_EQ(model.draftWordCount(), 3);
    model.copyDraft();
    // Copy takes the untrimmed text.
    EXPECT_EQ(clipboard->text, "  two  words\nthree ");
    // Only an empty string returns the sheet to the empty state.
    model.editDraft(QString());
    EXPECT_EQ(model.content(), Content::empty);
}

TEST_F(SummarySheetModelTest, AnUnofferedStoredLanguageFallsBackAndAStoredRunResidueIsCleanedOnce) {
    // "xx" is not among the offered codes, so the sheet sets the key back to "transcript".
    QSettings().setValue(SummarySheetModel::outputLanguageKey, QStringLiteral("xx"));
    // Stored with no language, this entry is loaded for the resolved "sv". Its residue is
    // stripped, and it is written back under sv with its 300.
    document.upsertSummary(QStringLiteral("<think>planning</think>Clean summary."), SummaryStyle::shortBrief, 300,
                           std::nullopt);
    SummarySheetModel &model = sheet();
    EXPECT_EQ(QSettings().value(SummarySheetModel::outputLanguageKey).toString(), "transcript");
    EXPECT_EQ(model.draftText(), "Clean summary.");
    // The cleaned text is stored at load time, so the draft has no unsaved changes.
    EXPECT_FALSE(model.hasUnsavedChanges());
    EXPECT_EQ(stored(SummaryStyle::shortBrief, "sv")->text, "Clean summary.");
    EXPECT_EQ(stored(SummaryStyle::shortBrief, "sv")->targetWordCount, 300);

    // A clean stored text is loaded without a write.
    QSignalSpy changes(&this->model(), &AppModel::documentsChanged);
    model.setStyle(SummaryStyle::meetingMinutes);
    model.setStyle(SummaryStyle::shortBrief);
    EXPECT_EQ(model.draftText(), "Clean summary.");
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(SummarySheetModelTest, AGenerationReplacesTheDraftAndAFailureKeepsItWithTheServicesMessage) {
    SummarySheetModel &model = sheet();
    generate(model, "  Planen och budgeten är klara.  ");
    EXPECT_EQ(model.content(), Content::draft);
    EXPECT_FALSE(model.hasUnsavedChanges());
    // A successful generation is stored right away, trimmed, without a save call.
    EXPECT_EQ(stored(SummaryStyle::shortBrief, "sv")->text, "Planen och budgeten är klara.");

    systemModel->setResponder(
        [](const ScriptedSystemLanguageModel::Request &) { return ScriptedSystemLanguageModel::Failure{"Busy."}; });
    model.createSummary();
    // After a failure the previous draft stays and the service's message is shown.
    ASSERT_TRUE(waitUntil([&] { return model.errorText().has_value(); }));
    EXPECT_EQ(model.draftText(), "Planen och budgeten är klara.");
    model.setOutputLanguageSelection(QStringLiteral("en"));
    EXPECT_FALSE(model.errorText().has_value()) << "a language change clears the message";
}

TEST_F(SummarySheetModelTest, AGenerationGoesOnAfterTheSheetClosesAndIsStoredForTheValuesItStartedWith) {
    // Polled by the responder on the generation thread while the test thread sets it, hence
    // atomic.
    std::atomic<bool> release = false;
    // The responder blocks until release, so the sheet can be closed and destroyed mid-run.
    systemModel->setResponder([&](const ScriptedSystemLanguageModel::Request &) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return ScriptedSystemLanguageModel::Reply(std::string("Minutes of the meeting."));
    });
    SummarySheetModel &model = sheet();
    model.setStyle(SummaryStyle::meetingMinutes);
    model.createSummary();
    // Waiting for the generating state ensures the request has started before the style changes.
    ASSERT_TRUE(waitUntil([&] { return model.content() == Content::generating; }));
    EXPECT_FALSE(model.canCreate());
    model.setStyle(SummaryStyle::shortBrief); // changes made while it runs do not reach it
    model.disappear();
    // The sheet is gone before the reply arrives, yet the result must still be stored.
    sheet_.reset();
    release = true;
    ASSERT_TRUE(waitUntil([&] { return stored(SummaryStyle::meetingMinutes, "sv").has_value(); }));
    // Stored under the meeting-minutes style it started with, so no length is kept.
    EXPECT_EQ(stored(SummaryStyle::meetingMinutes, "sv")->targetWordCount, std::nullopt);
}

TEST_F(SummarySheetModelTest, TheDownloadedEngineWithoutItsModelIsUnavailable) {
    SummarySheetModel &model = sheet();
    // Switching the engine after the sheet exists makes it unavailable, because the fixture has no
    // downloaded model installed.
    this->model().setAITextEngine(AITextEngine::downloaded);
    EXPECT_EQ(model.content(), Content::unavailable);
    EXPECT_EQ(model.engineStatus().unavailableSymbol, "cpu");
    EXPECT_FALSE(model.canCreate());
    EXPECT_EQ(model.engineLine(), "Gemma 3 · 1B · llama.cpp · no API credits");
}

TEST(SummaryOutputLanguages, TheTwentyTwoCodesReadAsEnglishNames) {
    const QStringList &codes = SummarySheetModel::supportedOutputLanguageCodes();
    // Swedish comes first among the 22 offered codes.
    ASSERT_EQ(codes.size(), 22);
    EXPECT_EQ(codes.front(), "sv");
    EXPECT_EQ(SummarySheetModel::outputLanguageLabel("sv"), "Swedish");
    EXPECT_EQ(SummarySheetModel::outputLanguageLabel("nb"), "Norwegian Bokmål");
    EXPECT_EQ(SummarySheetModel::outputLanguageLabel("zh"), "Chinese");
}
