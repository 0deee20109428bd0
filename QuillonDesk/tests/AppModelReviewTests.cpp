/*
 * Tests how AppModel drives transcript review: opening the summary and proofreading sheets,
 * proofreading and summary generation through a scripted system language model, applying accepted
 * corrections, exporting summaries through a scripted save chooser, copying to the clipboard, and
 * cancelling. Each test builds documents with englishDocument and hands them over with
 * setDocuments. It then checks the model's documents, status and signals, along with the fixture's
 * fake services. Model calls run through runInBackground and are collected with finish. A test
 * must queue its scripted reply or set a responder before starting the call.
 */
#include "AppModelFixture.h"
#include "EventLoopWaiting.h"

#include "QuillonDesk/Model/SummaryExport.h"

#include <QSignalSpy>

#include <fstream>

using namespace quillon;
using namespace quillon::tests;
using testsupport::ScriptedSystemLanguageModel;

namespace {

// Builds back-to-back one-second segments credited to "Speaker 1": three texts give spans 0–1, 1–2
// and 2–3 seconds. An empty list gives a document with no segments, which the sheet test uses as
// the case with nothing to review.
TranscriptDocument englishDocument(const QString &title, const QStringList &texts) {
    TranscriptDocument document;
    document.title = title;
    document.languageCode = QStringLiteral("en-US");
    double start = 0;
    for (const QString &text : texts) {
        document.segments.push_back(TranscriptSegment(start, start + 1, text, QStringLiteral("Speaker 1")));
        start += 1;
    }
    return document;
}

// reviewedText is what the line read when it was reviewed; the apply test relies on it being
// compared with the line's current text. The "00:00" time is fixed whatever the segment's start.
ProofreadingSuggestion correction(const TranscriptSegment &segment, const QString &reviewedText,
                                  const QString &correctedText) {
    return {segment.id, QStringLiteral("00:00"), segment.speaker, reviewedText, correctedText};
}

/// The guided reply of the system model that corrects line `index` to `text`.
ScriptedSystemLanguageModel::Reply correctionReply(int index, const std::string &text) {
    // A single correction entry; the reply wraps it in a one-element "corrections" array.
    platform::ai::GeneratedContent line{{"index", index}, {"correctedText", text}};
    return platform::ai::GeneratedContent{{"corrections", platform::ai::GeneratedContent::array({line})}};
}

} // namespace

TEST_F(AppModelTest, TheReviewSheetsOpenOnlyForASelectedDocumentWithSegments) {
    AppModel &app = model();
    const TranscriptDocument empty = englishDocument("Empty", {});
    const TranscriptDocument talk = englishDocument("Talk", {"hello there"});
    app.setDocuments({empty, talk});
    // Seeds stale proofreading state, so the test can show that a refused open leaves it alone and
    // an accepted open resets it.
    proofreading->setLastError(QStringLiteral("an old failure"));
    proofreading->setProgress(0.5);

    // A failed run leaves its text in the summary service until the sheet opens again.
    systemModel->queue(ScriptedSystemLanguageModel::Failure{"The model is busy."});
    auto failed = runInBackground(
        [&] { return app.generateSummary(talk.id, SummaryStyle::meetingMinutes, std::nullopt, std::nullopt, {}); });
    // finish blocks until the background call returns; std::nullopt is generateSummary's failure
    // result.
    EXPECT_EQ(finish(failed), std::nullopt);
    ASSERT_TRUE(summary->lastError().has_value());
    EXPECT_FALSE(app.document(talk.id)->summaries.has_value()) << "a failed run stores nothing";

    QSignalSpy summaryShown(&app, &AppModel::summaryPresentedChanged);
    QSignalSpy proofreadingShown(&app, &AppModel::proofreadingPresentedChanged);
    // Tries both sheets with no selection, then with the selected document that has no segments;
    // all four opens must be refused.
    for (const QUuid &selection : {QUuid(), empty.id}) {
        app.setSelection(selection);
        app.presentSummary(SummaryStyle::detailedBrief);
        app.presentProofreading();
    }
    EXPECT_EQ(summaryShown.count() + proofreadingShown.count(), 0);
    // The style stays shortBrief because a refused presentSummary does not record the
    // detailedBrief it was asked for.
    EXPECT_EQ(app.selectedSummaryStyle(), SummaryStyle::shortBrief);
    EXPECT_TRUE(summary->lastError().has_value());
    EXPECT_EQ(proofreading->lastError(), "an old failure");
    EXPECT_EQ(proofreading->progress(), 0.5);

    // Opening for a document with segments clears the stored errors and sets proofreading progress
    // back to 0.
    app.setSelection(talk.id);
    app.presentSummary(SummaryStyle::detailedBrief);
    EXPECT_TRUE(app.isSummaryPresented());
    EXPECT_EQ(app.selectedSummaryStyle(), SummaryStyle::detailedBrief);
    EXPECT_FALSE(summary->lastError().has_value());
    app.presentProofreading();
    EXPECT_TRUE(app.isProofreadingPresented());
    EXPECT_FALSE(proofreading->lastError().has_value());
    EXPECT_EQ(proofreading->progress(), 0.0);
}

TEST_F(AppModelTest, AReviewAsksTheChosenLanguageModelAndReturnsNothingWhenItFails) {
    AppModel &app = model();
    const TranscriptDocument talk = englishDocument("Talk", {"teh plan", "Fine."});
    app.setDocuments({talk});
    // Each call blocks the test until the scripted model replies or the run fails.
    const auto review = [&](const QUuid &id) {
        auto work = runInBackground([&] { return app.runProofreading(id, {}); });
        return finish(work);
    };

    // Index 0 is the first segment, so the suggestion must map back to that segment's id.
    systemModel->queue(correctionReply(0, "The plan"));
    const auto suggestions = review(talk.id);
    ASSERT_TRUE(suggestions.has_value());
    ASSERT_EQ(suggestions->size(), 1u);
    EXPECT_EQ(suggestions->front().segmentID, talk.segments[0].id);
    EXPECT_EQ(suggestions->front().correctedText, "The plan");
    EXPECT_EQ(app.document(talk.id)->segments[0].text, "teh plan") << "a review changes nothing";

    // An unknown id fails before any request is sent, so the count below stays at one.
    EXPECT_EQ(review(QUuid::createUuid()), std::nullopt);
    EXPECT_EQ(systemModel->requests().size(), 1u) << "no document, no request";

    // With the downloaded model chosen, the review goes to it (none is installed here) and its
    // failure stays in the service for the sheet.
    app.setAITextEngine(AITextEngine::downloaded);
    EXPECT_EQ(review(talk.id), std::nullopt);
    // Still one request, because with the downloaded engine chosen, the system model is never
    // asked.
    EXPECT_EQ(systemModel->requests().size(), 1u);
    ASSERT_TRUE(proofreading->lastError().has_value());
    EXPECT_TRUE(proofreading->lastError()->contains("has not been downloaded")) << proofreading->lastError()->toStdString();
}

TEST_F(AppModelTest, AcceptedCorrectionsApplyOnlyToLinesThatStillReadAsReviewed) {
    AppModel &app = model();
    TranscriptDocument document = englishDocument("Talk", {"teh cat", "edtied", "caf\u00e9", "gone"});
    document.upsertSummary("A cat.", SummaryStyle::shortBrief, 200, std::nullopt);
    const std::vector<TranscriptSegment> reviewed = document.segments;
    app.setDocuments({document});
    const QUuid id = document.id;
    QSignalSpy changes(&app, &AppModel::documentsChanged);

    // Nothing to apply: no change, no write, the summaries stay.
    app.applyProofreadingSuggestions({}, id);
    app.applyProofreadingSuggestions({correction(reviewed[2], "caf\u00e9", "cafe\u0301")}, id);
    // A real correction, but for a document id that does not exist, so it is dropped.
    app.applyProofreadingSuggestions({correction(reviewed[0], "teh cat", "The cat")}, QUuid::createUuid());
    EXPECT_EQ(changes.count(), 0) << "a corrected text that reads the same is no change";
    EXPECT_TRUE(app.document(id)->summaries.has_value());
    // Idle status: none of the three calls reported a failure.
    EXPECT_EQ(app.status(), AppStatus::idle());

    // After the review the user rewrote line 2 and deleted line 4.
    app.updateSegmentText(QStringLiteral("edited by hand"), reviewed[1].id, id);
    app.deleteSegment(reviewed[3].id, id);
    // Re-adds the summary, so the later check shows that applying the corrections is what clears
    // it.
    app.modifyDocument(id, [](TranscriptDocument &edited) {
        edited.upsertSummary("A cat.", SummaryStyle::shortBrief, 200, std::nullopt);
    });
    changes.clear();

    app.applyProofreadingSuggestions({correction(reviewed[0], "teh cat", "The cat"),
                                      correction(reviewed[1], "edtied", "Edited"),
                                      correction(reviewed[3], "gone", "Gone")},
                                     id);
    const TranscriptDocument &applied = *app.document(id);
    ASSERT_EQ(applied.segments.size(), 3u);
    EXPECT_EQ(applied.segments[0].text, "The cat");
    // Only the text is replaced; the start time and speaker stay as reviewed.
    EXPECT_EQ(applied.segments[0].startTime, reviewed[0].startTime);
    EXPECT_EQ(applied.segments[0].speaker, reviewed[0].speaker);
    EXPECT_EQ(applied.segments[1].text, "edited by hand") << "the user's later edit is never overwritten";
    EXPECT_FALSE(applied.summaries.has_value());
    EXPECT_EQ(changes.count(), 2) << "the changed line, then the summaries";
    EXPECT_EQ(app.status(),
              AppStatus::failed("One correction was not applied because its line was edited after the review."));
    // shutdown writes the documents out, and storedDocuments reads back what was persisted.
    app.shutdown();
    EXPECT_EQ(storedDocuments().front().segments[0].text, "The cat");
}

TEST_F(AppModelTest, AGeneratedSummaryIsStoredInItsDocumentUnlessTheDocumentWentAway) {
    AppModel &app = model();
    const TranscriptDocument talk = englishDocument("Talk", {"We agreed on the plan.", "The budget is fixed."});
    app.setDocuments({talk});
    // The reply is padded with spaces; the returned and stored text is trimmed.
    systemModel->setResponder([](const ScriptedSystemLanguageModel::Request &) {
        return ScriptedSystemLanguageModel::Reply(std::string("  The team agreed on the plan and the budget.  "));
    });
    auto generated = runInBackground([&] {
        return app.generateSummary(talk.id, SummaryStyle::meetingMinutes, std::nullopt, QStringLiteral("en"), {});
    });
    EXPECT_EQ(finish(generated), "The team agreed on the plan and the budget.");
    // The summary is looked up by the same style and language ("en") it was generated with.
    const auto stored = app.document(talk.id)->existingSummary(SummaryStyle::meetingMinutes, QStringLiteral("en"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->text, "The team agreed on the plan and the budget.");

    // The document is deleted while the model writes: the text comes back, nothing is stored.
    std::atomic<bool> deleted = false;
    // Spins until the test sets deleted, so the deletion happens while the request is in flight.
    // waitUntil below first confirms the request reached the model.
    systemModel->setResponder([&](const ScriptedSystemLanguageModel::Request &) {
        while (!deleted)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return ScriptedSystemLanguageModel::Reply(std::string("Too late."));
    });
    const std::size_t before = systemModel->requests().size();
    auto orphaned = runInBackground([&] {
        return app.generateSummary(talk.id, SummaryStyle::shortBrief, std::nullopt, QStringLiteral("en"), {});
    });
    ASSERT_TRUE(waitUntil([&] { return systemModel->requests().size() > before; }));
    app.deleteDocuments(*app.document(talk.id));
    deleted = true;
    // The text still comes back even though its document is gone.
    EXPECT_EQ(finish(orphaned), "Too late.");
    EXPECT_TRUE(app.documents().empty());
}

TEST_F(AppModelTest, ExportingASummaryStoresItFirstThenWritesTheRenderedFileWhereTheUserChooses) {
    AppModel &app = model();
    const TranscriptDocument talk = englishDocument("Board: Q3", {"We agreed."});
    app.setDocuments({talk});
    QSignalSpy changes(&app, &AppModel::documentsChanged);

    // A whitespace-only summary never reaches the chooser.
    app.exportSummary(QStringLiteral(" \n\t "), talk.id, SummaryStyle::shortBrief, 200, std::nullopt,
                      SummaryExportFormat::latex);
    EXPECT_TRUE(chooser->saved.empty());
    EXPECT_EQ(changes.count(), 0) << "a blank summary is neither stored nor exported";

    // A cancelled dialog keeps the stored (trimmed) summary and writes nothing.
    app.exportSummary(QStringLiteral("  Agreed.\n"), talk.id, SummaryStyle::shortBrief, 200, std::nullopt,
                      SummaryExportFormat::latex);
    ASSERT_EQ(chooser->saved.size(), 1u);
    // The chooser records each request: its title, a name built from the document and style plus
    // the format's extension, and the required extension.
    EXPECT_EQ(chooser->saved[0].title, "Export Summary");
    EXPECT_EQ(chooser->saved[0].suggestedName,
              SummaryExport::baseFileName(talk, SummaryStyle::shortBrief) + QStringLiteral(".tex"));
    EXPECT_EQ(chooser->saved[0].requiredExtension, "tex");
    ASSERT_TRUE(app.document(talk.id)->summaries.has_value());
    EXPECT_EQ(app.document(talk.id)->summaries->back().text, "Agreed.");

    // The parent folder is created so that this write can succeed.
    const auto destination = folder / "out" / "summary.docx";
    std::filesystem::create_directories(destination.parent_path());
    chooser->answers.push_back(QString::fromStdString(destination.string()));
    app.exportSummary(QStringLiteral("Agreed."), talk.id, SummaryStyle::shortBrief, 200, std::nullopt,
                      SummaryExportFormat::word);
    EXPECT_EQ(chooser->saved.back().requiredExtension, "docx");
    std::ifstream written(destination, std::ios::binary);
    // Word files are ZIP packages, which begin with the bytes "PK".
    std::string magic(2, '\0');
    written.read(magic.data(), 2);
    EXPECT_EQ(magic, "PK") << "a Word package";
    // Both exports used shortBrief and no language, so the second replaced the first instead of
    // adding a summary.
    EXPECT_EQ(app.document(talk.id)->summaries->size(), 1u) << "the same style and language is replaced";
    EXPECT_EQ(app.status(), AppStatus::idle());

    // A destination that cannot be written is reported with the export's prefix, on its own: the
    // status stays with the import that runs meanwhile.
    app.setStatus(AppStatus::transcribing());
    QSignalSpy failures(&app, &AppModel::exportFailed);
    // This parent folder is never created, so the write fails.
    chooser->answers.push_back(QString::fromStdString((folder / "missing" / "folder" / "s.pdf").string()));
    app.exportSummary(QStringLiteral("Agreed."), talk.id, SummaryStyle::shortBrief, 200, std::nullopt,
                      SummaryExportFormat::pdf);
    ASSERT_EQ(failures.count(), 1);
    // The message is the first argument of the exportFailed signal.
    EXPECT_TRUE(failures.front().front().toString().startsWith("The summary could not be exported: "));
    EXPECT_EQ(app.status(), AppStatus::transcribing());
}

TEST_F(AppModelTest, CopyingPutsTheSelectedTranscriptOnTheClipboardAndCancelStopsTheLanguageModel) {
    AppModel &app = model();
    const TranscriptDocument talk = englishDocument("Talk", {"First line.", "Second line."});
    app.setDocuments({talk});
    // Nothing is selected yet, so the clipboard must stay empty.
    app.copyTranscriptToPasteboard();
    EXPECT_FALSE(clipboard->text.has_value()) << "nothing selected, nothing copied";
    app.setSelection(talk.id);
    app.copyTranscriptToPasteboard();
    EXPECT_EQ(clipboard->text, talk.plainText());

    // Cancelling reaches the local model, which counts exactly one cancel.
    app.cancelAllWork();
    EXPECT_EQ(localModel->cancels, 1);
}
