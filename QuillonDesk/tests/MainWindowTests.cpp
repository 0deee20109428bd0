// The main window over the application model: its sizes, the menu commands, drops, the failure
// alert, the import and export dialogs, the sheets' places and the settings window.
#include "EventLoopWaiting.h"
#include "RoadTestSupport.h"
#include "ViewFixture.h"

#include "QuillonDesk/App/MenuCommands.h"
#include "QuillonDesk/App/RoadTask.h"
#include "QuillonDesk/Settings/SettingsView.h"
#include "QuillonDesk/Views/AudioMeter.h"
#include "QuillonDesk/Views/DetailColumn.h"
#include "QuillonDesk/Views/DropHighlight.h"
#include "QuillonDesk/Views/GrowingTextEdit.h"
#include "QuillonDesk/Views/LiveControlView.h"
#include "QuillonDesk/Views/SegmentListView.h"
#include "QuillonDesk/Views/SegmentRow.h"
#include "QuillonDesk/Views/SettingsWindow.h"
#include "QuillonDesk/Views/SidebarView.h"
#include "QuillonDesk/Views/SymbolIcon.h"
#include "QuillonDesk/Views/TranscriptFileDocument.h"
#include "QuillonDesk/Views/TranscriptHeader.h"
#include "QuillonDesk/Views/TranscriptView.h"
#include "QuillonDesk/Views/WelcomeView.h"

#include "platform/media/ReplayAudioInputBackend.h"
#include "testing/MediaTools.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

#include <fstream>
#include <memory>
#include <thread>

using namespace quillon;
using namespace quillon::tests;
using testsupport::MediaTools;
namespace fs = std::filesystem;

namespace {

/// A drag of files as the desktop delivers it: Qt 6.4 reports the file locations also as text.
std::unique_ptr<QMimeData> fileDrag(const QList<QUrl> &urls) {
    // The mime data goes back in a unique_ptr because the enter, move and drop events all point at
    // the same object and do not own it, so the caller must keep it alive until the last event has
    // been sent.
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    // Each URL becomes one line of the text part, so two files give two lines. A widget that reads
    // plain text would see the file locations as words to paste.
    QStringList addresses;
    for (const QUrl &url : urls)
        addresses << url.toString();
    data->setText(addresses.join(QLatin1Char('\n')));
    return data;
}

/// The widget Qt hands a drag at `point` of `window` to: the deepest widget there that takes drops.
QWidget *dropTargetAt(QWidget &window, const QPoint &point) {
    // childAt takes a point in the window's own coordinates and returns the topmost visible child
    // there. The loop then climbs to the first ancestor that takes drops, stopping at the
    // top-level window.
    QWidget *widget = window.childAt(point);
    while (widget && !widget->acceptDrops() && !widget->isWindow())
        widget = widget->parentWidget();
    // If the climb reached the window and the window itself takes no drops, the result is null, so
    // a caller can compare it against the widget it expects to receive the drag.
    return widget && widget->acceptDrops() ? widget : nullptr;
}

/// Drags `urls` over the centre of `over` and drops them there, delivered through the window the
/// way the desktop does (Qt finds the target and lets an ignored drag go on to a parent); returns
/// whether the drag was accepted.
bool dragAndDrop(QWidget *over, const QList<QUrl> &urls, bool drop = true) {
    // Events go to the QWindow handle, not to the widget. Qt then picks the receiving widget
    // itself and passes an ignored drag on to its parents, as a real drag would.
    QWidget *top = over->window();
    QWindow *handle = top->windowHandle();
    // Window-handle events carry positions in top-level coordinates, so the widget's centre is
    // mapped into the window before it is used.
    const QPoint point = over->mapTo(top, over->rect().center());
    const std::unique_ptr<QMimeData> data = fileDrag(urls);
    QDragEnterEvent enter(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &enter);
    // As the desktop's drag does, the move starts out with the answer the enter got.
    QDragMoveEvent move(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // If the enter was refused, or asked for IgnoreAction, the move is sent unaccepted, and only a
    // widget that accepts the move itself can keep the drag going.
    if (enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction) {
        move.setDropAction(enter.dropAction());
        move.accept();
    }
    QApplication::sendEvent(handle, &move);
    // A refused move ends the drag with a leave, so any target that showed a hover state drops it.
    // The function then returns false without sending a drop.
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(handle, &leave);
        return false;
    }
    // With `drop` false the drag is left hovering over the target. The caller can inspect the
    // hover state and must end the drag with its own leave event.
    if (drop) {
        QDropEvent dropped(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &dropped);
    }
    return true;
}

// The expected numbers give the default window size, its minimum and the sidebar's fixed range.
// The settings window is checked for a size that cannot change.
TEST_F(ViewTest, WindowOpensAtItsSizeKeepsItsMinimumAndSplitsOffTheSidebar) {
    MainWindow &main = window();
    EXPECT_EQ(main.windowTitle(), "Quillon");
    EXPECT_EQ(main.size(), QSize(1240, 780));
    EXPECT_EQ(main.minimumSize(), QSize(980, 660));
    // Asking for 400×300 lies below the 980×660 minimum. After the events are processed, each side
    // must still be at least the minimum.
    main.resize(400, 300);
    QApplication::processEvents();
    EXPECT_GE(main.width(), 980);
    EXPECT_GE(main.height(), 660);
    // Restoring the default size makes the sidebar width checked next come from the normal layout,
    // not from the clamped one.
    main.resize(1240, 780);
    QApplication::processEvents();

    SidebarView *sidebar = main.sidebar();
    // The sidebar starts at 260 pixels, inside its allowed range of 230 to 320.
    EXPECT_EQ(sidebar->width(), 260);
    EXPECT_EQ(sidebar->minimumWidth(), 230);
    EXPECT_EQ(sidebar->maximumWidth(), 320);
    EXPECT_FALSE(sidebar->acceptDrops()) << "only the detail column takes drops";

    EXPECT_FALSE(main.settingsWindow()->isVisible());
    main.commands()->openSettings()->trigger();
    // The settings window is shown through the event loop, so the test waits for it instead of
    // checking right after the trigger.
    ASSERT_TRUE(waitUntil([&] { return main.settingsWindow()->isVisible(); }));
    EXPECT_EQ(main.settingsWindow()->size(), QSize(680, 560));
    // When the minimum size equals the maximum size, the user cannot resize the window, so 680×560
    // is its only size.
    EXPECT_EQ(main.settingsWindow()->minimumSize(), main.settingsWindow()->maximumSize());
}

TEST_F(ViewTest, SettingsOpenOnGeneralStayUsableUnderASheetAndCloseWithEscape) {
    MainWindow &main = window();
    // One transcript is shown so that each sheet opened below has a selection to belong to.
    show({documentStartingAt("Talk", {0})});
    SettingsWindow *settings = main.settingsWindow();
    auto *view = qobject_cast<SettingsView *>(settings->content());
    ASSERT_NE(view, nullptr);

    // The sheets send the user to Settings › Models: Ctrl+, pressed over any of them opens the
    // settings, through the window system's way in, where the sheet blocks the main window.
    const auto present = [&](SheetSlot::Kind kind, bool presented) {
        switch (kind) {
        case SheetSlot::Kind::summary: model().setSummaryPresented(presented); break;
        case SheetSlot::Kind::speechAudioExport: model().setSpeechAudioExportPresented(presented); break;
        case SheetSlot::Kind::proofreading: model().setProofreadingPresented(presented); break;
        }
    };
    // Summary comes last on purpose. The loop breaks on it, so the rest of the test runs with the
    // summary sheet and the settings window both still open.
    for (SheetSlot::Kind kind :
         {SheetSlot::Kind::proofreading, SheetSlot::Kind::speechAudioExport, SheetSlot::Kind::summary}) {
        SCOPED_TRACE(static_cast<int>(kind));
        present(kind, true);
        QDialog *sheet = main.sheetSlot(kind)->sheet();
        ASSERT_NE(sheet, nullptr);
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
        // The key is sent to the sheet's own window handle. The shortcut therefore has to work
        // while the sheet, not the main window, is the active window.
        QTest::keyClick(sheet->windowHandle(), Qt::Key_Comma, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return settings->isVisible(); }));
        if (kind == SheetSlot::Kind::summary)
            break;
        // Every kind except summary closes the settings and its sheet. The next round then starts
        // from a hidden settings window, and waiting for the null sheet confirms the slot tore
        // down its dialog.
        settings->close();
        present(kind, false);
        ASSERT_TRUE(waitUntil([&] { return main.sheetSlot(kind)->sheet() == nullptr; }));
    }
    // The settings window takes clicks while the sheet is up.
    QTabBar *tabs = view->tabs()->tabBar();
    // Through the window system's way in, where a modal window blocks the windows it covers.
    QTest::mouseClick(settings->windowHandle(), Qt::LeftButton, {}, tabs->mapTo(settings, tabs->tabRect(1).center()));
    EXPECT_EQ(view->selectedTab(), SettingsTab::models) << "the sheet must not block the settings";

    // Escape closes it; it opens on General again.
    view->setSelectedTab(SettingsTab::models);
    // The key goes to the tab bar inside the content, so the close has to be reached from within
    // the window and not only from its frame.
    QTest::keyClick(tabs, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !settings->isVisible(); }));
    main.openSettings();
    ASSERT_TRUE(waitUntil([&] { return settings->isVisible(); }));
    EXPECT_EQ(view->selectedTab(), SettingsTab::general);
    // Brought forward while open, it keeps the tab the user is on.
    view->setSelectedTab(SettingsTab::models);
    // openSettings on a window that is already visible must leave the user's tab alone; only a
    // fresh opening resets it to General.
    main.openSettings();
    EXPECT_EQ(view->selectedTab(), SettingsTab::models);
    settings->close();
    // Clears the summary flag that the loop's break left set, so the sheet does not outlive the
    // test.
    model().setSummaryPresented(false);
}

TEST_F(ViewTest, MenuCommandsFollowTheStatusAndTheLiveFlags) {
    MainWindow &main = window();
    MenuCommands &commands = *main.commands();
    EXPECT_EQ(commands.importMedia()->text(), "Import Audio or Video…");
    EXPECT_EQ(commands.importMedia()->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(commands.toggleLive()->shortcut(), QKeySequence("Ctrl+Shift+R"));
    EXPECT_TRUE(commands.cancelWork()->shortcut().isEmpty());
    // Each action must have a status tip. findChild returns the first match, so equality also
    // shows that no other QAction under the window shares the action's object name.
    for (QAction *action : {commands.importMedia(), commands.toggleLive(), commands.cancelWork()}) {
        EXPECT_FALSE(action->statusTip().isEmpty());
        EXPECT_EQ(main.findChild<QAction *>(action->objectName()), action);
    }

    // The live title follows the live session (its document), never the status other roads write.
    const QUuid recorded = QUuid::createUuid();
    // One row per model state. The status, live document and the two live flags are inputs; the
    // toggle's title and both enabled states are the expected outputs.
    struct Case {
        AppStatus status;
        QUuid liveDocument;
        bool starting;
        bool stopping;
        const char *liveTitle;
        bool liveEnabled;
        bool cancelEnabled;
    };
    // Reading down the rows: any live document makes the title Stop Live, while a start in
    // progress gives Start Live disabled. Cancel is enabled when the status is preparing,
    // transcribing or recording, or when a live document exists without a start in progress. For
    // example, idle with a live document being started gives Cancel disabled.
    const Case cases[] = {
        {AppStatus::idle(), {}, false, false, "Start Live", true, false},
        {AppStatus::failed("x"), {}, false, false, "Start Live", true, false},
        {AppStatus::preparing("Copying…"), {}, false, false, "Start Live", true, true},
        {AppStatus::transcribing(0.3), {}, false, false, "Start Live", true, true},
        {AppStatus::recording(), recorded, false, false, "Stop Live", true, true},
        {AppStatus::transcribing(), recorded, false, false, "Stop Live", true, true},
        {AppStatus::idle(), recorded, false, false, "Stop Live", true, true},
        {AppStatus::failed("x"), recorded, false, false, "Stop Live", true, true},
        {AppStatus::preparing("Starting…"), recorded, true, false, "Start Live", false, true},
        {AppStatus::idle(), recorded, true, false, "Start Live", false, false},
        {AppStatus::preparing("Finishing…"), {}, false, true, "Start Live", false, true},
    };
    // Every row sets all four inputs, so no row inherits a flag from the one before. Only the
    // state after the last setter is checked.
    for (const Case &item : cases) {
        model().setStatus(item.status);
        model().setStartingLive(item.starting);
        model().setStoppingLive(item.stopping);
        model().setLiveDocumentID(item.liveDocument);
        // Gives the trace the status text plus " live" when a document is set, so a failing row
        // can be told apart from its neighbours.
        const std::string trace = describe(item.status).toStdString() + (item.liveDocument.isNull() ? "" : " live");
        EXPECT_EQ(commands.toggleLive()->text(), item.liveTitle) << trace;
        EXPECT_EQ(commands.toggleLive()->isEnabled(), item.liveEnabled) << trace;
        EXPECT_EQ(commands.cancelWork()->isEnabled(), item.cancelEnabled) << trace;
    }
    // Resets the live inputs so the following checks start from a state with no live session.
    model().setLiveDocumentID({});
    model().setStartingLive(false);
    model().setStoppingLive(false);

    // While a start runs the shortcut does nothing; the menu item is the same action.
    model().setStatus(AppStatus::idle());
    // With a start already running the toggle is disabled, so the Ctrl+Shift+R press must create
    // no document. The count of zero proves it.
    model().setStartingLive(true);
    // The shortcut only reaches the action when the main window is the active window.
    QApplication::setActiveWindow(&main);
    QTest::keyClick(&main, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_EQ(model().documents().size(), 0u) << "no live document was started";
    model().setStartingLive(false);

    // "Cancel" stops the work and leaves the model idle, which disables it again.
    model().setStatus(AppStatus::transcribing());
    // Triggering Cancel acts at once: the status reads idle right after, and that idle state
    // disables Cancel again.
    commands.cancelWork()->trigger();
    EXPECT_EQ(model().status(), AppStatus::idle());
    EXPECT_FALSE(commands.cancelWork()->isEnabled());

    // Importing while the dialog is already asked for changes nothing.
    QSignalSpy importer(&model(), &AppModel::importerPresentedChanged);
    model().setImporterPresented(true);
    commands.importMedia()->trigger();
    EXPECT_EQ(importer.count(), 1);
    EXPECT_TRUE(waitUntil([&] { return !model().isImporterPresented(); })) << "the dialog was answered (cancelled)";
}

TEST_F(ViewTest, TheLiveShortcutStartsALiveRecordingThroughTheModel) {
    MainWindow &main = window();
    // Atomic because the wait loop reads a count that the hook updates, whichever thread the
    // service calls it from.
    std::atomic<int> starts = 0;
    speech->onStartLive = [&] { ++starts; };
    QApplication::setActiveWindow(&main);
    QTest::keyClick(&main, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return starts > 0; }));
    // The status turns to recording only after the start hook ran, so the test waits for both in
    // turn.
    ASSERT_TRUE(waitUntil([&] { return model().status().kind == AppStatus::Kind::recording; }));
    EXPECT_EQ(main.commands()->toggleLive()->text(), "Stop Live");
    // Ends the recording so the fixture does not tear down a running live session.
    model().cancelAllWork();
}

TEST_F(ViewTest, DroppedFilesAreImportedInTheirOrderOnlyOnTheDetailColumn) {
    MainWindow &main = window();
    // The third file has a text extension. It is still expected to be handed to the import, as the
    // final check shows.
    const QList<QUrl> files{QUrl::fromLocalFile(makeAudio("first.wav")), QUrl::fromLocalFile(makeAudio("second.wav")),
                            QUrl::fromLocalFile(makeAudio("notes.txt"))};

    // Dropped on the sidebar, which takes no drops, the files must import nothing.
    EXPECT_FALSE(dragAndDrop(main.sidebar(), files)) << "the sidebar takes no drop";
    EXPECT_TRUE(model().documents().empty());

    DetailColumn *detail = main.detail();
    auto *highlight = detail->findChild<DropHighlight *>();
    ASSERT_NE(highlight, nullptr);
    // The outline lies over the whole detail column. It must let clicks through to the widgets
    // beneath it.
    EXPECT_TRUE(highlight->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the outline never takes clicks";
    // The drag is left hovering (no drop) so the hover state can be seen: targeted flag set,
    // outline visible and covering the column's full rect.
    ASSERT_TRUE(dragAndDrop(detail, files, false));
    EXPECT_TRUE(detail->isDropTargeted());
    EXPECT_TRUE(highlight->isVisible());
    EXPECT_EQ(highlight->geometry(), detail->rect());
    QDragLeaveEvent leave;
    // A leave sent to the window ends the hover; the outline must hide again.
    QApplication::sendEvent(main.windowHandle(), &leave);
    EXPECT_FALSE(highlight->isVisible());

    // A drag that carries only a web address is refused at enter and move, so no drop follows.
    EXPECT_FALSE(dragAndDrop(detail, {QUrl("https://example.org/talk.mp3")})) << "only file locations are taken";

    ASSERT_TRUE(dragAndDrop(detail, files));
    EXPECT_FALSE(highlight->isVisible());
    // The documents appear through the model's import task. waitForCurrentTask then lets the
    // imports finish before the fixture is torn down.
    ASSERT_TRUE(waitUntil([&] { return model().documents().size() == 3; }));
    ASSERT_TRUE(waitForCurrentTask());
    QStringList titles;
    // Titles are file names without their extension, so "notes.txt" becomes "notes".
    for (const TranscriptDocument &document : model().documents())
        titles << document.title;
    // Each import puts its document first, so the first dropped file ends up last.
    EXPECT_EQ(titles, (QStringList{"notes", "second", "first"})) << "even a file that is no media is handed on";
}

TEST_F(ViewTest, AFileDroppedOnATextFieldIsImportedNeverPasted) {
    // Two segments with known text and an empty summaries entry. An edit that reset the summaries
    // would then show up as a missing value.
    TranscriptDocument shown = documentStartingAt("Interview", {0, 4});
    shown.segments[0].text = QStringLiteral("spring release");
    shown.summaries.emplace();
    show({shown});
    MainWindow &main = window();
    // The segment field is found by object name within the transcript view; it is the first
    // segment's row field.
    auto *segmentField = main.detail()->transcriptView()->findChild<GrowingTextEdit *>("segmentTextField");
    ASSERT_NE(segmentField, nullptr);
    // `receiver` is the widget Qt delivers the drag to. For the segment text field that is its
    // viewport, not the field itself.
    struct Case {
        const char *name;
        QWidget *field;
        QWidget *receiver; // where Qt delivers the field's drags
        bool imports;
    };
    // The title field and the sidebar search both take their drags themselves. The search field's
    // drop imports nothing.
    auto *title = find<QLineEdit>("titleField");
    auto *search = find<QLineEdit>("searchField");
    const Case cases[] = {{"segment text", segmentField, segmentField->viewport(), true},
                          {"title", title, title, true},
                          {"sidebar search", search, search, false}};
    int imported = 0;
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        // Every round starts with the same transcript selected and laid out, so the fields dragged
        // onto belong to it.
        model().setSelection(shown.id);
        QCoreApplication::processEvents();
        // Checks the receiving widget before dropping, so a wrong target fails here and is not
        // mistaken for wrong drop handling.
        ASSERT_EQ(dropTargetAt(main, each.field->mapTo(&main, each.field->rect().center())), each.receiver)
            << "the field is where Qt delivers the drag";
        // The file name follows the case name, for example "title.wav", so each import can be told
        // apart.
        const QUrl file = QUrl::fromLocalFile(makeAudio(std::string(each.name) + ".wav"));

        const bool accepted = dragAndDrop(each.field, {file});
        const TranscriptDocument *kept = model().document(shown.id);
        ASSERT_NE(kept, nullptr);
        // The file drag also carries the file location as text (see fileDrag), so a paste would
        // change the segment text or the title. Both must stay as they were.
        ASSERT_EQ(kept->segments[0].text, "spring release") << "the address was pasted into the transcript";
        ASSERT_EQ(kept->title, "Interview");
        EXPECT_TRUE(kept->summaries.has_value()) << "the stored summaries were reset by an edit";
        EXPECT_EQ(accepted, each.imports);
        EXPECT_FALSE(main.detail()->isDropTargeted());
        imported += each.imports ? 1 : 0;
        // `imported` counts the accepted drops. After the title case the model holds three
        // documents: the shown one and two imports. The search case keeps it at three.
        ASSERT_TRUE(waitUntil([&] { return model().documents().size() == 1u + imported; }));
        ASSERT_TRUE(waitForCurrentTask());
        // The search field must not have taken the dropped address as its text.
        EXPECT_EQ(model().searchText(), "");
    }
    model().setSelection(shown.id);
    QCoreApplication::processEvents();

    // Dragged text still goes into the field it is dropped on.
    QMimeData words;
    words.setText(QStringLiteral("dragged words"));
    const QPoint point = title->mapTo(&main, title->rect().center());
    QDragEnterEvent enter(point, Qt::CopyAction, &words, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main.windowHandle(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(point, Qt::CopyAction, &words, Qt::LeftButton, Qt::NoModifier);
    // The move is accepted with the enter's action, as dragAndDrop does when the enter was
    // accepted.
    move.setDropAction(enter.dropAction());
    move.accept();
    QApplication::sendEvent(main.windowHandle(), &move);
    QDropEvent dropped(point, Qt::CopyAction, &words, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main.windowHandle(), &dropped);
    // The title is checked with contains because the dropped words are inserted into the existing
    // title at the drop point.
    EXPECT_TRUE(model().document(shown.id)->title.contains("dragged words"));
}

TEST_F(ViewTest, FailuresAreShownAsPlainTextUntilDismissedAndOnlyOKIsOffered) {
    MainWindow &main = window();
    // The message holds markup and an ampersand. Plain-text format must show them literally rather
    // than as bold text or an entity.
    const QString failure = "The <b>microphone</b> & speech recognition are busy.";
    model().setStatus(AppStatus::failed(failure));
    QMessageBox *alert = main.failureAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), "Quillon");
    EXPECT_EQ(alert->text(), failure);
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    const QList<QAbstractButton *> buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), 1) << "the desktop grants these permissions: no settings buttons";
    EXPECT_EQ(buttons.front()->text(), "OK");

    // A new failure while the alert is up shows its text.
    model().setStatus(AppStatus::failed(""));
    EXPECT_EQ(main.failureAlert(), alert);
    EXPECT_EQ(alert->text(), "");

    // The spy starts before the click, so only the dismissal's own status change is counted:
    // exactly one, to idle.
    QSignalSpy status(&model(), &AppModel::statusChanged);
    QTest::mouseClick(buttons.front(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return main.failureAlert() == nullptr; }));
    EXPECT_EQ(model().status(), AppStatus::idle());
    EXPECT_EQ(status.count(), 1);
    EXPECT_FALSE(main.commands()->cancelWork()->isEnabled());

    // When the model moves on to other work, the failure stays until it is dismissed, and the
    // dismissal leaves the new status alone.
    model().setStatus(AppStatus::failed("Gone"));
    QPointer<QMessageBox> unread = main.failureAlert();
    ASSERT_NE(unread, nullptr);
    model().setStatus(AppStatus::transcribing());
    model().setStatus(AppStatus::idle());
    QApplication::processEvents();
    ASSERT_FALSE(unread.isNull());
    EXPECT_EQ(unread->text(), "Gone");
    // Dismissing now, while the status is transcribing, must keep that status. Earlier, with the
    // failure still current, the dismissal set idle; here it leaves the newer status as it is.
    model().setStatus(AppStatus::transcribing());
    QTest::mouseClick(unread->buttons().front(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return main.failureAlert() == nullptr; }));
    EXPECT_EQ(model().status(), AppStatus::transcribing());
    // Returns the model to idle so teardown finds no work marked as running.
    model().setStatus(AppStatus::idle());
}

TEST_F(ViewTest, TheImportDialogHandsTheChosenFilesToTheModel) {
    window();
    // The chooser fake answers the dialogs in order from `answers`. nullopt stands for a cancelled
    // dialog, and `opened` records each open request.
    chooser->answers.push_back(std::nullopt);
    model().setImporterPresented(true);
    ASSERT_TRUE(waitUntil([&] { return !model().isImporterPresented(); }));
    ASSERT_EQ(chooser->opened.size(), 1u);
    EXPECT_TRUE(model().documents().empty()) << "a cancelled dialog imports nothing";
    // The first name filter must list video files such as mp4, not only audio ones.
    EXPECT_TRUE(chooser->opened.front().nameFilters.front().contains("*.mp4"));

    // A path answer imports that file. Its title is the file name without extension.
    chooser->answers.push_back(makeAudio("talk.wav"));
    model().setImporterPresented(true);
    ASSERT_TRUE(waitUntil([&] { return model().documents().size() == 1; }));
    EXPECT_EQ(model().documents().front().title, "talk");
    EXPECT_FALSE(model().isImporterPresented());
    ASSERT_TRUE(waitForCurrentTask());
}

TEST_F(ViewTest, TheExportWritesTheSelectedTranscriptAndReportsAFileItCannotWrite) {
    window();
    // The slash in the title cannot appear in a file name. The suggested name replaces it with a
    // dash and adds the format's extension.
    TranscriptDocument document = documentStartingAt("Q3/Q4 plan", {0, 4, 9});
    show({document});
    model().setExportFormat(ExportFormat::srt);
    const QString destination = QString::fromStdString((folder / "exported.srt").string());
    chooser->answers.push_back(destination);
    model().setExportPresented(true);
    ASSERT_TRUE(waitUntil([&] { return !model().isExportPresented(); }));
    ASSERT_EQ(chooser->saved.size(), 1u);
    EXPECT_EQ(chooser->saved.front().suggestedName, "Q3-Q4 plan.srt");
    EXPECT_EQ(chooser->saved.front().requiredExtension, "srt");
    // The whole file is read as bytes and compared with the document's SRT export data, so the
    // check covers the exact bytes and not just the text.
    std::ifstream in(destination.toStdString(), std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(QByteArray::fromStdString(written), model().documents().front().exportData(ExportFormat::srt));
    EXPECT_EQ(model().status(), AppStatus::idle());

    // A recording runs meanwhile: the failed export is a message of its own and leaves the
    // recording's status alone.
    model().setStatus(AppStatus::transcribing());
    // The destination lies in a folder that does not exist, so writing the file fails.
    chooser->answers.push_back(QString::fromStdString((folder / "no such folder" / "x.srt").string()));
    model().setExportPresented(true);
    MainWindow &main = window();
    ASSERT_TRUE(waitUntil([&] { return main.exportFailureAlert() != nullptr; }));
    QMessageBox *alert = main.exportFailureAlert();
    EXPECT_TRUE(alert->text().startsWith("The transcript could not be exported: ")) << alert->text().toStdString();
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    // An export failure uses its own message box; the status failure alert stays closed.
    EXPECT_EQ(main.failureAlert(), nullptr);
    // Setting the same status again acts as a progress update and must not close the export
    // message.
    model().setStatus(AppStatus::transcribing()); // a progress update of the running work
    QCoreApplication::processEvents();
    EXPECT_NE(main.exportFailureAlert(), nullptr) << "the work's progress never closes the message";
    // The OK button is found by object name inside the export message.
    QTest::mouseClick(alert->findChild<QPushButton *>("exportFailureAlertOK"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return main.exportFailureAlert() == nullptr; }));
    EXPECT_EQ(model().status(), AppStatus::transcribing());
    model().setStatus(AppStatus::idle());

    // With nothing selected no dialog opens.
    model().setSelection({});
    model().setExportPresented(true);
    ASSERT_TRUE(waitUntil([&] { return !model().isExportPresented(); }));
    EXPECT_EQ(chooser->saved.size(), 2u);
}

TEST_F(ViewTest, SheetsOpenOnTheirFlagsEmptyWithoutASelectionAndClearTheFlagWhenClosed) {
    MainWindow &main = window();
    SheetSlot *summary = main.sheetSlot(SheetSlot::Kind::summary);
    QUuid builtFor;
    // The factory records the document it was asked for, so the test can see whether content was
    // built and for which transcript.
    summary->setContentFactory([&](AppModel &, const QUuid &documentID) {
        builtFor = documentID;
        auto *content = new QWidget;
        content->setObjectName("summaryContent");
        return content;
    });
    model().setSummaryPresented(true);
    ASSERT_NE(summary->sheet(), nullptr);
    // With no selection the sheet opens anyway but empty: the factory is never called, so
    // `builtFor` stays null.
    EXPECT_TRUE(builtFor.isNull()) << "no content without a selection";
    EXPECT_EQ(summary->sheet()->findChild<QWidget *>("summaryContent"), nullptr);
    // Rejecting the dialog must clear the model's flag as well.
    summary->sheet()->reject();
    ASSERT_TRUE(waitUntil([&] { return !model().isSummaryPresented(); }));

    show({documentStartingAt("Talk", {0})});
    model().setSummaryPresented(true);
    ASSERT_NE(summary->sheet(), nullptr);
    EXPECT_EQ(builtFor, model().selection());
    EXPECT_NE(summary->sheet()->findChild<QWidget *>("summaryContent"), nullptr);
    // Either application-modal or window-modal is accepted, so long as the sheet blocks the
    // window.
    EXPECT_TRUE(summary->sheet()->isModal() || summary->sheet()->windowModality() == Qt::WindowModal);
    model().setSummaryPresented(false);
    ASSERT_TRUE(waitUntil([&] { return summary->sheet() == nullptr; }));

    // The other two sheets are opened by their own flags and closed by rejecting them. The checks
    // after the loop confirm that both flags were cleared.
    for (SheetSlot::Kind kind : {SheetSlot::Kind::speechAudioExport, SheetSlot::Kind::proofreading}) {
        SheetSlot *slot = main.sheetSlot(kind);
        kind == SheetSlot::Kind::proofreading ? model().setProofreadingPresented(true)
                                              : model().setSpeechAudioExportPresented(true);
        ASSERT_NE(slot->sheet(), nullptr);
        slot->sheet()->reject();
        ASSERT_TRUE(waitUntil([&] { return slot->sheet() == nullptr; }));
    }
    EXPECT_FALSE(model().isProofreadingPresented());
    EXPECT_FALSE(model().isSpeechAudioExportPresented());
}

TEST_F(ViewTest, TheDetailColumnShowsTheSelectedTranscriptOrTheWelcome) {
    MainWindow &main = window();
    EXPECT_FALSE(main.detail()->isShowingTranscript());
    EXPECT_TRUE(main.detail()->welcomeView()->isVisible());
    const TranscriptDocument first = documentStartingAt("First", {0});
    const TranscriptDocument second = documentStartingAt("Second", {0, 1});
    // Showing documents selects the first one, so its transcript appears without an explicit
    // selection.
    show({first, second});
    EXPECT_TRUE(main.detail()->isShowingTranscript());
    EXPECT_EQ(main.detail()->transcriptView()->document()->id, first.id);
    model().setSelection(second.id);
    EXPECT_EQ(main.detail()->transcriptView()->document()->id, second.id);
    // After the deletion the view falls back to the first document that remains.
    model().deleteDocuments(model().documents()[1]);
    EXPECT_EQ(main.detail()->transcriptView()->document()->id, first.id) << "the first remaining is selected";
    model().setSelection({});
    EXPECT_FALSE(main.detail()->isShowingTranscript());
}

// A file dropped while an import runs joins it; when it starts, the user may be correcting the
// transcript of the file before it.
TEST_F(ViewTest, TypingInASegmentGoesOnIntoItWhileAFileQueuedBehindItsImportStarts) {
    // The first file's recognition reports a line and ends when the test lets it; the second's at once.
    std::atomic<bool> release = false;
    // The recognizer hook reports "Good morning" as a preview and then again with the last
    // argument true. Only the first call waits between the two, until the test releases it or the
    // task is stopped.
    speech->onTranscribe = [&](const QString &, const SpeechService::UpdateHandler &update, std::stop_token stop) {
        update(words({"Good morning"}), 1, false);
        if (speech->transcribeCalls == 1)
            while (!release && !stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        update(words({"Good morning"}), 1, true);
    };
    MainWindow &main = window();
    AppModel &app = model();
    app.importFiles({makeAudio("first.wav")});
    // Waits until the first file has a segment, so its row and text field exist before the second
    // import is queued.
    ASSERT_TRUE(waitUntil([&] { return !app.documents().empty() && !app.documents().front().segments.empty(); }));
    const QUuid first = app.documents().front().id;
    const QUuid segment = app.documents().front().segments.front().id;
    // The second import queues behind the first, which is still held inside the hook.
    app.importFiles({makeAudio("second.wav")});
    QCoreApplication::processEvents();
    SegmentRow *row = main.detail()->transcriptView()->list()->rowFor(segment);
    ASSERT_NE(row, nullptr);
    GrowingTextEdit *field = row->textField();

    QApplication::setActiveWindow(&main);
    // Clicking the viewport gives the field the keyboard focus that the typed keys follow.
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus());
    QWindow *keyboard = main.windowHandle();
    // Ctrl+End puts the cursor after "Good morning", so typed letters are appended. The final
    // check expects exactly that text plus the typed letters.
    QTest::keyClick(keyboard, Qt::Key_End, Qt::ControlModifier);
    // Typed through the window, as the keyboard types: each key goes where the focus is.
    QString typed;
    const QString letters = QStringLiteral(" everybody and welcome");
    const auto typeOne = [&] {
        // Letters cycle through the 22 characters of " everybody and welcome"; the 23rd keystroke
        // starts again with the space. The short wait lets the event loop deliver model updates
        // between keys.
        const QChar letter = letters[typed.size() % letters.size()];
        QTest::keyClick(keyboard, letter.toLatin1());
        typed += letter;
        QTest::qWait(5);
    };
    // Three letters go in while the first import is still held open.
    for (int count = 0; count < 3; ++count)
        typeOne();
    // Releasing lets the first file finish so the queued second one starts. The loop keeps typing
    // until its document appears.
    release = true;
    // The 30-second deadline bounds the loop if the second import never starts; the assertion that
    // follows then reports it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (app.documents().size() < 2 && std::chrono::steady_clock::now() < deadline)
        typeOne();
    ASSERT_EQ(app.documents().size(), 2u) << "the second file started";
    // Eight more letters are typed while the second file is transcribed, so typing overlaps its
    // start and its updates.
    for (int count = 0; count < 8; ++count)
        typeOne();
    ASSERT_TRUE(waitForCurrentTask());
    QCoreApplication::processEvents();

    EXPECT_EQ(app.selection(), first) << "the user stays where they are";
    // The text must equal the first preview plus every typed letter. A lost keystroke, or the
    // final recognizer update overwriting the edit, would break it.
    EXPECT_EQ(app.document(first)->segments.front().text, "Good morning" + typed) << "every keystroke landed";
    EXPECT_TRUE(field->isVisible());
    EXPECT_TRUE(field->hasFocus());
    // The row under the focused field still belongs to the same segment and has not been rebound
    // to another line.
    EXPECT_EQ(row->segmentID(), segment);
    const TranscriptDocument &second = app.documents().front();
    EXPECT_EQ(second.title, "second");
    ASSERT_EQ(second.segments.size(), 1u);
    EXPECT_EQ(second.segments.front().text, "Good morning") << "the second file was transcribed all the same";
}

// The shown transcript may change while a segment's text field has the keyboard (a recording
// started with its shortcut, the shown transcript deleted from the menu): the field goes out of
// sight or over to another transcript's line, and the keys typed next must edit no transcript.
TEST_F(ViewTest, KeystrokesNeverGoToATextFieldThatIsNoLongerShown) {
    const TranscriptDocument edited = documentStartingAt("Edited", {0, 4});
    const TranscriptDocument other = documentStartingAt("Other", {0, 4, 8});
    // A transcript with no segments, used both as it is and with a line added after it is shown.
    const TranscriptDocument empty = documentStartingAt("Empty", {});
    struct Case {
        const char *name;
        QUuid shown;
        /// The shown transcript's first line arrives after it is shown.
        bool lineArrives;
    };
    // The last case uses a null id, which leaves nothing selected.
    const Case cases[] = {{"another transcript", other.id, false},
                          {"a transcript without text yet", empty.id, false},
                          {"a transcript whose first line arrives once it is shown", empty.id, true},
                          {"no transcript", QUuid(), false}};
    show({edited, other, empty});
    MainWindow &main = window();
    QWindow *keyboard = main.windowHandle();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The documents are restored every round, because the line-arrival case adds a segment and
        // a stray keystroke could edit a transcript.
        model().setDocuments({edited, other, empty});
        model().setSelection(edited.id);
        QCoreApplication::processEvents();
        SegmentRow *row = main.detail()->transcriptView()->list()->rowFor(edited.segments[0].id);
        ASSERT_NE(row, nullptr);
        QApplication::setActiveWindow(&main);
        // Focus goes into the first line of "Edited". The selection then changes while that field
        // holds the keyboard.
        QTest::mouseClick(row->textField()->viewport(), Qt::LeftButton);
        ASSERT_TRUE(row->textField()->hasFocus());

        model().setSelection(c.shown);
        QCoreApplication::processEvents();
        if (c.lineArrives) {
            // The line is added after the transcript is shown, so a row created or reused for it
            // could pick up the focused field.
            model().modifyDocument(c.shown, [](TranscriptDocument &document) {
                document.segments.emplace_back(0, 1, QStringLiteral("First words"), QStringLiteral("Speaker 1"));
            });
            QCoreApplication::processEvents();
        }
        // A snapshot taken after the switch. The documents must compare equal after the keys are
        // typed.
        const std::vector<TranscriptDocument> before = model().documents();
        for (const char key : {'x', 'y', 'z'})
            QTest::keyClick(keyboard, key);
        QCoreApplication::processEvents();
        EXPECT_TRUE(model().documents() == before) << "a keystroke edited a transcript";
        // Both the application's and the window's focus widgets are checked. Either one, if set,
        // must be visible.
        for (QWidget *focus : {QApplication::focusWidget(), main.focusWidget()})
            if (focus) {
                EXPECT_TRUE(focus->isVisible()) << focus->metaObject()->className() << " has the keyboard unseen";
            }
    }
}

} // namespace

namespace {

/// The window over the real system recognizer, whose microphone replays words spoken by espeak-ng
/// followed by the quiet of a room; the import reads other spoken words.
class LiveWindowTest : public ViewTest {
protected:
    // Needs the three command-line tools. It synthesizes the spoken input, pads it with two
    // seconds of silence at the end as the microphone's source, and builds the recognizer on a
    // replayed microphone.
    void SetUp() override {
        for (const char *tool : {"espeak-ng", "sox", "ffmpeg"})
            QUILLON_REQUIRE_TOOL(tool);
        fs::create_directories(folder / "input");
        fs::create_directories(folder / "recordings");
        MediaTools::speak("good morning everybody", folder / "input" / "spoken.wav", "en-us");
        MediaTools::sox({(folder / "input" / "spoken.wav").string(), (folder / "input" / "room.wav").string(), "pad",
                         "0", "2"});
        // Long enough that the import still writes its status for a while after it starts.
        MediaTools::speak("the meeting starts at nine in the small room on the second floor. please bring the "
                          "figures of the last quarter and the plans for the new year. we will talk about the "
                          "budget, the schedule and the people we need.",
                          folder / "input" / "meeting.wav", "en-us");
        SpeechService::Dependencies dependencies;
        // Recordings are written under the test folder, so a stored live recording ends up there.
        dependencies.temporaryRoot = QString::fromStdString((folder / "recordings").string());
        microphone = platform::media::ReplayAudioInputBackend::fromFile(folder / "input" / "room.wav", 4.0);
        dependencies.audioInputBackend = microphone;
        recognizer = std::make_shared<SpeechService>(dependencies);
    }

    TranscriptView &transcript() { return *window().detail()->transcriptView(); }

    // Kept so a test can change the replayed microphone, for example disconnecting it before a
    // live start.
    std::shared_ptr<platform::media::ReplayAudioInputBackend> microphone;
};

} // namespace

// The microphone records on while an import transcribes: nothing in the window may say otherwise,
// and the live document's rows stay locked, so that no preview overwrites what the user types.
TEST_F(LiveWindowTest, AnImportDuringALiveRecordingLeavesTheWindowSayingThatItRecords) {
    MainWindow &main = window();
    // The language matches the en-us voice used to synthesize the input.
    model().setSelectedLanguageCode(QStringLiteral("en-US"));
    auto *control = find<LiveControlView>("liveControl");
    QAction *live = main.commands()->toggleLive();
    QAction *cancel = main.commands()->cancelWork();
    QTest::mouseClick(control, Qt::LeftButton);
    // The wait also ends on a failure, so a failed start is reported by the next assertion with
    // its status text instead of timing out.
    ASSERT_TRUE(waitUntil([&] { return control->text() == "Stop Live" || model().status().isFailed(); }));
    ASSERT_EQ(control->text(), "Stop Live") << describe(model().status()).toStdString();
    const QUuid liveID = model().liveDocumentID();
    // The preview may take a while with the real recognizer, hence the one-minute limit.
    ASSERT_TRUE(waitUntil([&] { return !model().document(liveID)->segments.empty(); }, std::chrono::minutes(1)))
        << "the preview shows what is heard";

    const auto expectRecording = [&](const QUuid &importedID) {
        // Flushes queued updates before the checks, so the control and actions reflect the latest
        // status.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(recognizer->isRecording()) << "the microphone records on";
        EXPECT_EQ(control->text(), "Stop Live");
        EXPECT_EQ(control->property("subtitle").toString(), "Listening through the microphone");
        EXPECT_EQ(SymbolIcon::of(control), "stop.fill");
        EXPECT_EQ(live->text(), "Stop Live");
        EXPECT_TRUE(cancel->isEnabled());
        EXPECT_TRUE(find<QWidget>("cancelButton")->isVisible()) << "the toolbar offers Cancel";

        // The imported transcript is not recorded: no LIVE on it, and its text can be corrected.
        model().setSelection(importedID);
        EXPECT_FALSE(transcript().header()->isLiveBadgeShown());
        // The recorded one says so, with its meter, and keeps its text out of reach.
        model().setSelection(liveID);
        EXPECT_TRUE(transcript().header()->isLiveBadgeShown());
        auto *meter = transcript().header()->findChild<AudioMeter *>("audioMeter");
        ASSERT_NE(meter, nullptr);
        EXPECT_TRUE(meter->isVisibleTo(&main));
        ASSERT_TRUE(transcript().isShowingList());
        // Every row of the live document must have its text field disabled while the recording
        // runs.
        for (const TranscriptSegment &segment : model().document(liveID)->segments) {
            SegmentRow *row = transcript().list()->rowFor(segment.id);
            ASSERT_NE(row, nullptr);
            EXPECT_FALSE(row->textField()->isEnabled()) << "the preview would overwrite what is typed";
        }
    };

    importWithTheDialog(QString::fromStdString((folder / "input" / "meeting.wav").string()));
    ASSERT_TRUE(waitUntil([&] { return model().documents().size() == 2; }));
    // New documents go first, so the front document is the import.
    const QUuid importedID = model().documents().front().id;
    ASSERT_NE(importedID, liveID);
    // Waiting for the import's first segments makes the first round of checks happen while the
    // import is still running.
    ASSERT_TRUE(waitUntil([&] { return !model().document(importedID)->segments.empty(); }, std::chrono::minutes(1)));
    {
        SCOPED_TRACE("as the import's first results arrive");
        expectRecording(importedID);
    }
    ASSERT_TRUE(waitForCurrentTask());
    {
        SCOPED_TRACE("once the import has ended");
        expectRecording(importedID);
        model().setSelection(importedID);
        ASSERT_TRUE(transcript().isShowingList());
        SegmentRow *row = transcript().list()->rowFor(model().document(importedID)->segments.front().id);
        ASSERT_NE(row, nullptr);
        // Once the import has ended, its rows can be edited while the live document's stay locked.
        EXPECT_TRUE(row->textField()->isEnabled());
    }

    // The control that says "Stop Live" stops the recording.
    QTest::mouseClick(control, Qt::LeftButton);
    // Stopping is finished when the stopping flag clears and the recognizer no longer records;
    // both are required.
    ASSERT_TRUE(waitUntil([&] { return !model().isStoppingLive() && !recognizer->isRecording(); },
                          std::chrono::minutes(1)));
    QCoreApplication::sendPostedEvents();
    // The control's idle label differs from the menu action's "Start Live".
    EXPECT_EQ(control->text(), "Transcribe Live");
    EXPECT_EQ(live->text(), "Start Live");
    EXPECT_EQ(model().status(), AppStatus::idle()) << describe(model().status()).toStdString();
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(transcript().header()->isLiveBadgeShown());
    // A source URL on the live document shows that the recording was kept.
    ASSERT_TRUE(model().document(liveID)->sourceURL.has_value()) << "the recording was stored";
}

// A live start that finds no microphone says so until the user has read it, however busy the
// import running beside it is with the status.
TEST_F(LiveWindowTest, AFailureStaysShownWhileAnotherRoadWritesTheStatus) {
    // A video whose audio track comes out only once the failure shows, as a long one's does late.
    const fs::path video = folder / "input" / "meeting.mp4";
    // Builds a 20-second test-pattern video carrying the meeting speech. `-shortest` ends the file
    // with the shorter of the two streams.
    MediaTools::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=20", "-i",
                        (folder / "input" / "meeting.wav").string(), "-c:v", "mpeg4", "-c:a", "aac", "-shortest",
                        video.string()});
    std::atomic<bool> failureShown = false;
    // The extraction hook holds the import in its preparing step until the failure is on screen,
    // then runs the real audio extraction.
    extractAudio = [&](const QString &from, const QString &to, std::stop_token stop) {
        while (!failureShown && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        AppServices::extractAudioTrack(from, to, stop);
    };
    // With the microphone disconnected, the live start fails.
    microphone->setConnected(false);
    MainWindow &main = window();
    model().setSelectedLanguageCode(QStringLiteral("en-US"));
    // Records every status the model passes through, so the test can show that the import wrote
    // statuses after the failure.
    StatusLog log(model());
    importWithTheDialog(QString::fromStdString(video.string()));
    // The import must have reached its video step before the live start is tried.
    ASSERT_TRUE(waitUntil([&] { return model().status() == AppStatus::preparing("Preparing the video's audio…"); }));

    QTest::mouseClick(find<LiveControlView>("liveControl"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return main.failureAlert() != nullptr; }));
    QPointer<QMessageBox> alert = main.failureAlert();
    const QString noMicrophone = "No working microphone was found. Check the input device in your sound settings.";
    EXPECT_EQ(alert->text(), noMicrophone);
    // The log length at the moment of failure. Growth past it proves that the import wrote the
    // status afterwards.
    const std::size_t failedAt = log.seen.size();
    // Lets the extraction go on, so the import runs to its end while the alert is up.
    failureShown = true;

    ASSERT_TRUE(waitForCurrentTask());
    QCoreApplication::sendPostedEvents();
    ASSERT_GT(log.seen.size(), failedAt) << "the import wrote the status after the failure";
    ASSERT_FALSE(alert.isNull()) << "the failure was taken away unread";
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(main.failureAlert(), alert);
    EXPECT_EQ(alert->text(), noMicrophone);
    // The import's final status is idle, yet the failure alert stays open with its text until it
    // is dismissed.
    EXPECT_EQ(model().status(), AppStatus::idle()) << "the import ended on its own status";

    // The status alert's OK button is found by object name. Dismissing it leaves the status idle.
    QTest::mouseClick(main.findChild<QPushButton *>("failureAlertOK"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return main.failureAlert() == nullptr; }));
    EXPECT_EQ(model().status(), AppStatus::idle());
}
