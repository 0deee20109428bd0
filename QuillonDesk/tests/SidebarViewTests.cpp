// The sidebar: its list of transcripts filtered by the search field, the rows' texts, the row
// menu's commands, and the live control at its foot.
#include "EventLoopWaiting.h"
#include "RoadTestSupport.h"
#include "ViewFixture.h"

#include "QuillonDesk/App/MenuCommands.h"
#include "QuillonDesk/App/RoadTask.h"
#include "QuillonDesk/Views/DetailColumn.h"
#include "QuillonDesk/Views/LiveControlView.h"
#include "QuillonDesk/Views/SidebarRowText.h"
#include "QuillonDesk/Views/SidebarView.h"
#include "QuillonDesk/Views/SymbolIcon.h"
#include "QuillonDesk/Views/TranscriptListModel.h"
#include "QuillonDesk/Views/TranscriptView.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>

using namespace quillon;
using namespace quillon::tests;

namespace {

// Reads the TitleRole of every row from top to bottom, so a comparison checks both which documents
// are listed and their order, not just how many there are.
QStringList listedTitles(const TranscriptListModel &list) {
    QStringList titles;
    for (int row = 0; row < list.rowCount(); ++row)
        titles << list.data(list.index(row), TranscriptListModel::TitleRole).toString();
    return titles;
}

// Covers the empty list, the row texts of three kinds of document, and how typed search text
// narrows the rows without touching the selection.
TEST_F(ViewTest, TheListShowsTheSearchedDocumentsInStoredOrderWithTheirRowTexts) {
    MainWindow &main = window();
    TranscriptListModel &list = *main.sidebar()->listModel();
    // Fatal mode aborts the test as soon as the list model sends row or data signals that do not
    // match its row counts, so each later step also checks the model's bookkeeping.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(find<QWidget>("transcriptsSection")->property("text").toString(), "Transcripts");

    TranscriptDocument meeting = documentStartingAt("Budget meeting", {0, 5});
    meeting.segments[1].text = "We agreed on the Budget for spring.";
    // 3725.9 seconds is 62 minutes and 5.9 seconds; the detail ends in 62:05, not 62:06, so the
    // fraction of a second is dropped rather than rounded.
    meeting.duration = 3725.9;
    TranscriptDocument live = documentStartingAt("Stand-up", {0});
    live.sourceKind = TranscriptDocument::SourceKind::live;
    // A document with no segments and a title too long for the sidebar still gets a row, in third
    // place.
    TranscriptDocument video = documentStartingAt("A very long title that does not fit into the narrow sidebar at all", {});
    video.sourceKind = TranscriptDocument::SourceKind::video;
    show({meeting, live, video});
    EXPECT_EQ(listedTitles(list), (QStringList{meeting.title, live.title, video.title}));
    EXPECT_EQ(list.data(list.index(0), TranscriptListModel::DetailRole).toString(), SidebarRowText::detail(meeting));
    EXPECT_TRUE(list.data(list.index(0), TranscriptListModel::DetailRole).toString().endsWith(" · 62:05"));
    EXPECT_EQ(list.data(list.index(1), TranscriptListModel::SymbolRole).toString(), "mic.fill");
    EXPECT_EQ(list.data(list.index(2), TranscriptListModel::SymbolRole).toString(), "film");

    auto *search = find<QLineEdit>("searchField");
    EXPECT_EQ(search->placeholderText(), "Search transcript");
    // Typing key by key sends each change to the model. Lowercase "budget" matches the title
    // "Budget meeting", so the search ignores case.
    QTest::keyClicks(search, "budget");
    EXPECT_EQ(model().searchText(), "budget");
    EXPECT_EQ(listedTitles(list), QStringList{meeting.title});
    search->setText("spring");
    EXPECT_EQ(listedTitles(list), QStringList{meeting.title}) << "segment texts are searched too";
    // With its trailing space, "meeting " no longer matches "Budget meeting" or any segment text,
    // so every row is hidden.
    search->setText("meeting ");
    EXPECT_EQ(list.rowCount(), 0) << "the search text is not trimmed";
    search->setText("nothing like this");
    EXPECT_EQ(list.rowCount(), 0);
    // Showing the documents selected the first one, and none of the searches above moved it.
    EXPECT_EQ(model().selection(), meeting.id) << "searching never changes the selection";
    search->clear();
    EXPECT_EQ(listedTitles(list), (QStringList{meeting.title, live.title, video.title}));

    // An edit of one document updates its row in place.
    model().renameDocument("Budget review");
    EXPECT_EQ(listedTitles(list).front(), "Budget review");
}

// searchTestCount counts how many times a document has been checked against the search text. The
// test proves an edit rechecks one document while a new list rechecks all of them.
TEST_F(ViewTest, WhileASearchIsActiveAnEditTestsOnlyTheEditedDocumentAgain) {
    MainWindow &main = window();
    TranscriptListModel &list = *main.sidebar()->listModel();
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<TranscriptDocument> documents;
    // Twenty documents titled Talk 0 to Talk 19, each with three segments. None contains "agreed",
    // so the search below hides every row.
    for (int index = 0; index < 20; ++index)
        documents.push_back(documentStartingAt(QStringLiteral("Talk %1").arg(index), {0, 5, 10}));
    show(documents);
    auto *search = find<QLineEdit>("searchField");
    search->setText("agreed");
    EXPECT_EQ(list.rowCount(), 0);

    // Typing in one transcript tests that transcript again, and only it.
    const TranscriptDocument &edited = documents[7];
    // The count is read again before each edit, so each expected value is the count of checks that
    // edit alone caused.
    int tests = list.searchTestCount();
    // Only document 7 now contains "agreed", so it is the only row shown.
    model().updateSegmentText("We agreed on it.", edited.segments[1].id, edited.id);
    EXPECT_EQ(listedTitles(list), QStringList{edited.title});
    EXPECT_EQ(list.searchTestCount(), tests + 1);
    tests = list.searchTestCount();
    // The new text has no "agreed" left, so the one recheck hides the row again.
    model().updateSegmentText("We argued.", edited.segments[1].id, edited.id);
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.searchTestCount(), tests + 1);
    tests = list.searchTestCount();
    // The match now comes from the title alone. The rename leaves the segment text unchanged.
    model().renameDocument("Agreed plan");
    EXPECT_EQ(listedTitles(list), QStringList{"Agreed plan"});
    EXPECT_EQ(list.searchTestCount(), tests + 1);

    // A new list of documents and a new search text test every document.
    tests = list.searchTestCount();
    // A copy of the current documents, so the rename of document 7 carries over. Document 3 then
    // gets a segment containing "agreed".
    std::vector<TranscriptDocument> replaced = model().documents();
    replaced[3].segments[0].text = "Everyone agreed.";
    model().setDocuments(replaced);
    EXPECT_EQ(listedTitles(list), (QStringList{"Agreed plan", "Talk 3"}));
    // Twenty documents in the new list give twenty checks.
    EXPECT_EQ(list.searchTestCount(), tests + 20);
    search->setText("talk 1");
    // "talk 1" is a substring of Talk 1 and of Talk 10 to Talk 19, which makes 11 rows. Talk 7 has
    // become "Agreed plan" and is not among them.
    EXPECT_EQ(list.rowCount(), 11) << "Talk 1 and Talk 10 to 19";
    search->clear();
    EXPECT_EQ(list.rowCount(), 20);
}

// The list view's current row and the model's selection follow each other in both directions. A
// row hidden by search keeps its document selected in the model.
TEST_F(ViewTest, TheListSelectionIsTheModelsSelection) {
    MainWindow &main = window();
    QListView *list = main.sidebar()->list();
    const TranscriptDocument first = documentStartingAt("First", {0});
    const TranscriptDocument second = documentStartingAt("Second", {0});
    show({first, second});
    EXPECT_EQ(list->currentIndex().row(), 0);
    // The click point is taken from the view's own row rectangle, so it does not depend on row
    // height or styling.
    const QRect secondRow = list->visualRect(main.sidebar()->listModel()->index(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, secondRow.center());
    EXPECT_EQ(model().selection(), second.id);
    model().setSelection(first.id);
    EXPECT_EQ(list->currentIndex().row(), 0);
    model().setSearchText("Second");
    // The search hides "First", so the view has no selected row, while the model still holds
    // First's id.
    EXPECT_FALSE(list->selectionModel()->hasSelection()) << "the selected row is hidden, the model keeps it";
    EXPECT_EQ(model().selection(), first.id);
}

TEST_F(ViewTest, CopyTextSelectsTheRowFirstAndDeleteMovesTheSelectionToTheFirstRemaining) {
    MainWindow &main = window();
    TranscriptDocument first = documentStartingAt("First", {0, 1});
    TranscriptDocument second = documentStartingAt("Second", {0});
    TranscriptDocument third = documentStartingAt("Third", {0});
    show({first, second, third});

    // The row menu offers the two commands in order.
    QListView *list = main.sidebar()->list();
    const QRect row = list->visualRect(main.sidebar()->listModel()->index(1));
    // The view's context menu signal is emitted directly, as a right-click on the second row would
    // do.
    QMetaObject::invokeMethod(list, "customContextMenuRequested", Q_ARG(QPoint, row.center()));
    auto *menu = main.findChild<QMenu *>("transcriptRowMenu");
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (QAction *action : menu->actions())
        entries << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(entries, (QStringList{"Copy Text", "-", "Delete"}));
    // Copy Text acts on the row that was clicked, not on the selected one. It selects that row's
    // document first and then puts the document's plain text on the clipboard.
    menu->findChild<QAction *>("copyTranscriptText")->trigger();
    // The menu is closed so it does not stay open for the steps below.
    menu->close();
    EXPECT_EQ(model().selection(), second.id);
    EXPECT_EQ(clipboard->text, second.plainText());

    model().setSelection(third.id);
    // Deleting the selected document moves the selection to the first document left in the whole
    // list, not to a row next to it.
    main.sidebar()->deleteDocument(third.id);
    EXPECT_EQ(model().selection(), first.id) << "the first remaining document of the whole list";
    main.sidebar()->deleteDocument(second.id);
    EXPECT_EQ(model().selection(), first.id) << "deleting another row keeps the selection";
    main.sidebar()->deleteDocument(first.id);
    // Once no document is left, the selection is an empty id.
    EXPECT_TRUE(model().selection().isNull());
    EXPECT_EQ(main.sidebar()->listModel()->rowCount(), 0);
}

// A file chosen while an import runs waits for its turn. Its row shows at once, faded, where its
// transcript will appear, while the user stays on the transcript they chose; then its transcript
// comes as the row's, or nothing of it stays when the import is given up.
TEST_F(ViewTest, AFileChosenWhileAnImportRunsShowsAtOnceAsWaiting) {
    // The three ways the running import can end. Each one runs in the same window, one after the
    // other.
    enum class Ending { firstFileEnds, cancel, quit };
    struct Case {
        const char *name;
        Ending ending;
    };
    const Case cases[] = {
        {"the first file ends", Ending::firstFileEnds}, {"Cancel", Ending::cancel}, {"Quit", Ending::quit}};
    speakerService->setIsEnabled(false);
    MainWindow &main = window();
    AppModel &app = model();
    TranscriptListModel &list = *main.sidebar()->listModel();
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QListView *view = main.sidebar()->list();
    // The rectangle is looked up at each click because the row positions change when rows are
    // added for waiting files.
    const auto clickRow = [&](int row) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(list.index(row)).center());
    };
    const TranscriptDocument earlier = documentStartingAt("Earlier", {0});
    show({earlier});
    // The number in each file name tells the cases' documents apart: the first case makes "first
    // 1" and "second 1", and so on.
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The transcription script blocks until the test sets released. runs becomes true once it
        // has started.
        HeldTranscription held;
        speech->onTranscribe = held.script();
        const QString suffix = QString::number(++made);
        importWithTheDialog(makeAudio("first " + std::to_string(made) + ".wav"));
        // The first import must really be transcribing before the second file is chosen, otherwise
        // the second file would not have to wait.
        ASSERT_TRUE(waitUntil([&] { return held.runs.load(); }));
        QCoreApplication::processEvents();
        // Earlier is found by id because the first import's row now sits above it.
        clickRow(list.rowOf(earlier.id));
        ASSERT_EQ(app.selection(), earlier.id);

        importWithTheDialog(makeAudio("second " + std::to_string(made) + ".wav"));
        QCoreApplication::processEvents();
        ASSERT_FALSE(app.currentTask()->hasEnded()) << "the first file is still being transcribed";
        // The waiting file's row goes to the top, above the row of the file being transcribed.
        ASSERT_EQ(listedTitles(list).front(), "second " + suffix) << "the chosen file shows at once";
        EXPECT_TRUE(list.data(list.index(0), TranscriptListModel::WaitingRole).toBool());
        EXPECT_EQ(list.data(list.index(0), TranscriptListModel::DetailRole).toString(), "Waiting to be transcribed");
        EXPECT_EQ(list.data(list.index(0), TranscriptListModel::SymbolRole).toString(), "waveform");
        EXPECT_EQ(listedTitles(list).at(1), "first " + suffix);
        // A click on the waiting row does not change the selection, the current row or the
        // transcript shown in the detail column.
        clickRow(0);
        EXPECT_EQ(app.selection(), earlier.id) << "a waiting file is no transcript to show";
        EXPECT_EQ(view->currentIndex().row(), list.rowOf(earlier.id));
        EXPECT_EQ(main.detail()->transcriptView()->document()->id, earlier.id);

        switch (c.ending) {
        case Ending::firstFileEnds: {
            // Releasing the first transcription lets the waiting file run next. The task is waited
            // on until both are done.
            held.released = true;
            ASSERT_TRUE(waitForCurrentTask());
            QCoreApplication::processEvents();
            const TranscriptDocument &second = app.documents().front();
            EXPECT_EQ(second.title, "second " + suffix);
            ASSERT_EQ(second.segments.size(), 2u) << "the waiting file was transcribed in its turn";
            // The finished transcript takes the row where its file waited.
            EXPECT_EQ(list.rowOf(second.id), 0) << "its transcript stands where it waited";
            EXPECT_FALSE(list.data(list.index(0), TranscriptListModel::WaitingRole).toBool());
            EXPECT_EQ(app.selection(), earlier.id) << "the user stays where they are";
            break;
        }
        case Ending::cancel:
            // Cancel removes the waiting row at once. The first file's row stays, both right away
            // and after the task has ended.
            main.commands()->cancelWork()->trigger();
            EXPECT_EQ(listedTitles(list).front(), "first " + suffix) << "the waiting file is given up at once";
            ASSERT_TRUE(waitForCurrentTask());
            QCoreApplication::processEvents();
            EXPECT_EQ(listedTitles(list).front(), "first " + suffix);
            break;
        case Ending::quit:
            app.shutdown();
            // After shutdown the per-row check for waiting rows is skipped. This is the last case.
            continue;
        }
        for (int row = 0; row < list.rowCount(); ++row)
            EXPECT_FALSE(list.data(list.index(row), TranscriptListModel::WaitingRole).toBool()) << row;
    }
    const std::vector<TranscriptDocument> stored = storedDocuments();
    QStringList titles;
    for (const TranscriptDocument &document : stored)
        titles << document.title;
    // Newest first. All files from the first case are stored, while the second file of the Cancel
    // case and of the Quit case leaves nothing behind. "second 1" is above "first 1" because it
    // kept the row where it waited.
    EXPECT_EQ(titles, (QStringList{"first 3", "first 2", "second 1", "first 1", "Earlier"}))
        << "a file given up while it waited leaves nothing stored";
}

// The control's label and icon follow the model's live state, and a click on the control starts
// live transcription through the speech service.
TEST_F(ViewTest, TheLiveControlShowsTheLiveStateAndTogglesLiveTranscription) {
    window();
    auto *control = find<LiveControlView>("liveControl");
    EXPECT_EQ(control->text(), "Transcribe Live");
    EXPECT_EQ(SymbolIcon::of(control), "mic.fill");
    // A live document being recorded: whatever another road writes into the status meanwhile.
    model().setLiveDocumentID(QUuid::createUuid());
    // The control reads as Stop Live whenever a live document id is set, whatever the status says.
    model().setStatus(AppStatus::transcribing());
    EXPECT_EQ(control->text(), "Stop Live");
    EXPECT_EQ(control->property("subtitle").toString(), "Listening through the microphone");
    EXPECT_EQ(SymbolIcon::of(control), "stop.fill");
    // While live transcription is stopping, the control is disabled so a second click cannot be
    // sent during shutdown.
    model().setStoppingLive(true);
    EXPECT_EQ(control->text(), "Finishing live…");
    EXPECT_FALSE(control->isEnabled());
    // All three settings are reset so the control goes back to its idle label.
    model().setStoppingLive(false);
    model().setLiveDocumentID({});
    model().setStatus(AppStatus::idle());
    EXPECT_EQ(control->text(), "Transcribe Live");

    std::atomic<int> starts = 0;
    // The callback counts how often live transcription is started, so the test can check that the
    // click started it exactly once.
    speech->onStartLive = [&] { ++starts; };
    // A click in the empty space right of the texts counts like one on the badge.
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(control->width() - 4, control->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return starts == 1; }));
    // The label changes only after the start has reached the model, so both conditions are waited
    // on.
    ASSERT_TRUE(waitUntil([&] { return control->text() == "Stop Live"; }));
    // Stops the live transcription the click started so it does not run on after the test.
    model().cancelAllWork();
}

} // namespace
