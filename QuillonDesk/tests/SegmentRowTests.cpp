// The segment rows: editing that saves every keystroke, the speaker menu and its rename form, the
// time button, the hover buttons, and the tint of the row at the playback position.
#include "EventLoopWaiting.h"
#include "ViewFixture.h"

#include "QuillonDesk/Views/DetailColumn.h"
#include "QuillonDesk/Views/GrowingTextEdit.h"
#include "QuillonDesk/Views/SegmentListView.h"
#include "QuillonDesk/Views/SegmentRow.h"
#include "QuillonDesk/Views/SpeakerBadgeButton.h"
#include "QuillonDesk/Views/SpeakerColor.h"
#include "QuillonDesk/Views/SpeakerRenameForm.h"
#include "QuillonDesk/Views/SpeakerRenamePopover.h"
#include "QuillonDesk/Views/TranscriptView.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using namespace quillon;
using namespace quillon::tests;

namespace {

// Rows are reached through the main window's detail column, so every helper sees the list the user
// would see.
class SegmentRowTest : public ViewTest {
protected:
    SegmentListView &list() { return *window().detail()->transcriptView()->list(); }
    /// The row of the shown document's segment at `index`.
    SegmentRow *row(int index) {
        const std::optional<TranscriptDocument> shown = model().selectedDocument();
        // at() throws when the index is past the shown document's segments; a missing row is
        // recorded as a failure and returned as null.
        SegmentRow *found =
            shown ? list().rowFor(shown->segments.at(static_cast<std::size_t>(index)).id) : nullptr;
        EXPECT_NE(found, nullptr) << "no row for segment " << index;
        return found;
    }
    /// Scrolls the list to its end, so that the rows of the first segments are reused further down.
    void scrollToEnd() {
        // Paging starts only after any running scroll has stopped.
        ASSERT_TRUE(waitUntil([&] { return !list().isScrolling(); }));
        QScrollBar *bar = list().verticalScrollBar();
        // A page at a time, as a user scrolls: the rows let go of on one page show the next.
        while (bar->value() < bar->maximum()) {
            // Events are processed after each page so the list lays out and reuses rows before the
            // next step.
            bar->setValue(bar->value() + bar->pageStep());
            QApplication::processEvents();
        }
    }
    /// The action of `menu` named `name` whose data is `data` (any data when empty).
    static QAction *menuAction(QMenu *menu, const QString &name, const QString &data = {}) {
        // An empty `data` matches any action with that object name; when nothing matches, the
        // failure is recorded and null is returned.
        for (QAction *action : menu->actions())
            if (action->objectName() == name && (data.isEmpty() || action->data().toString() == data))
                return action;
        ADD_FAILURE() << "no " << name.toStdString() << " " << data.toStdString();
        return nullptr;
    }
    static QStringList menuTexts(QMenu *menu) {
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << (action->text().isEmpty() && action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }
};

TEST_F(SegmentRowTest, TypingSavesEveryKeystrokeAndTheFieldKeepsItsCursor) {
    TranscriptDocument document = documentStartingAt("Talk", {0, 3});
    // The first text is cleared so the placeholder is shown.
    document.segments[0].text.clear();
    show({document});
    GrowingTextEdit *field = row(0)->textField();
    EXPECT_EQ(field->placeholderText(), "Transcribed text");
    EXPECT_EQ(field->toolTip(), "Click the text to correct the transcript");
    EXPECT_FALSE(field->acceptRichText());

    QSignalSpy saves(&model(), &AppModel::documentChanged);
    field->setFocus();
    QTest::keyClicks(field, "Hello");
    // Each of the five letters is stored as its own documentChanged.
    EXPECT_EQ(saves.count(), 5) << "one stored edit per letter";
    EXPECT_EQ(model().documents().front().segments[0].text, "Hello");
    EXPECT_EQ(field->textCursor().position(), 5) << "the model's echo leaves the cursor where it was";
    EXPECT_TRUE(row(0)->isEditingText());

    // The field always shows the stored text: an edit from elsewhere replaces it.
    model().updateSegmentText("<b>Changed</b>", document.segments[0].id, document.id);
    EXPECT_EQ(field->toPlainText(), "<b>Changed</b>");

    // While this document is recorded the text cannot be edited, whatever another road writes into
    // the status meanwhile; the other controls stay usable.
    model().setLiveDocumentID(document.id);
    // Marking the document as live disables only the text field; the status changes below must not
    // enable it again.
    EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(row(0)->speakerButton()->isEnabled());
    model().setStatus(AppStatus::transcribing());
    model().setStatus(AppStatus::idle());
    EXPECT_FALSE(field->isEnabled());
    model().setLiveDocumentID({});
    EXPECT_TRUE(field->isEnabled());
}

// Elsewhere in the transcript a line's text may change while the user's cursor is in it (a result
// revises a word the user has not touched yet): the field changes in place around the cursor.
TEST_F(SegmentRowTest, WhereTheTextChangesUnderTheCursorTheCursorAndSelectionKeepTheirPlace) {
    struct Case {
        const char *name;
        QString changed;
        /// The selection after the change: anchor and cursor.
        int anchor;
        int position;
    };
    // "the quick brown fox" with "quick" selected from its end back to its start.
    const Case cases[] = {
        {"a word before the cursor revised", "a quick brown fox", 7, 2},
        {"a word after the cursor revised", "the quick brown cat", 9, 4},
        {"words added at the end", "the quick brown fox jumps", 9, 4},
        {"the selected word revised", "the quack brown fox", 9, 4},
        {"the text shortened under the cursor", "the", 3, 3},
    };
    TranscriptDocument document = documentStartingAt("Talk", {0, 3});
    show({document});
    GrowingTextEdit *field = row(0)->textField();
    field->setFocus();
    // The selection runs from anchor 9 back to position 4 across "quick". Replacing "the" with "a"
    // removes two characters before it, giving 7 and 2, while shortening the text to "the" clamps
    // both ends to 3.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The text is reset every round so each case starts from the same words and selection.
        model().updateSegmentText("the quick brown fox", document.segments[0].id, document.id);
        QTextCursor selected = field->textCursor();
        selected.setPosition(9);
        selected.setPosition(4, QTextCursor::KeepAnchor);
        field->setTextCursor(selected);

        model().updateSegmentText(c.changed, document.segments[0].id, document.id);
        EXPECT_EQ(field->toPlainText(), c.changed);
        EXPECT_EQ(field->textCursor().anchor(), c.anchor);
        EXPECT_EQ(field->textCursor().position(), c.position);
        EXPECT_TRUE(field->hasFocus());
    }
}

// The field's context menu takes back the user's typing as Ctrl+Z does.
TEST_F(SegmentRowTest, TheContextMenuUndoesAndRedoesTheUsersTyping) {
    TranscriptDocument document = documentStartingAt("Talk", {0, 3});
    document.segments[0].text = QStringLiteral("Hello");
    show({document});
    GrowingTextEdit *field = row(0)->textField();
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, " there");
    // A change from elsewhere lands after the typing, so undo must take back only the user's "
    // there" and keep "again".
    model().updateSegmentText("Hello there again", document.segments[0].id, document.id);
    // A context-menu event at the viewport centre builds the field's menu; the step is found by
    // object name, and the menu is deleted so the next findChild sees a fresh one.
    const auto menuStep = [&](const char *name) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, field->viewport()->rect().center(),
                                field->viewport()->mapToGlobal(field->viewport()->rect().center()));
        QApplication::sendEvent(field->viewport(), &event);
        QMenu *menu = field->findChild<QMenu *>();
        ASSERT_NE(menu, nullptr);
        QAction *step = menu->findChild<QAction *>(QString::fromLatin1(name));
        ASSERT_NE(step, nullptr);
        EXPECT_TRUE(step->isEnabled());
        step->trigger();
        menu->close();
        delete menu;
    };
    menuStep("edit-undo");
    EXPECT_EQ(model().segmentText(document.segments[0].id, document.id), "Hello again");
    menuStep("edit-redo");
    EXPECT_EQ(model().segmentText(document.segments[0].id, document.id), "Hello there again");
}

TEST_F(SegmentRowTest, TheTimeButtonPlaysFromTheSegmentWhenTheDocumentHasMedia) {
    // A start of 3725.9 s is shown as "62:05": minutes are not carried into hours, and the
    // fractional seconds are dropped.
    TranscriptDocument silent = documentStartingAt("No media", {65, 3725.9});
    TranscriptDocument audio = documentStartingAt("Audio", {0, 42});
    audio.sourceURL = mediaFile("audio.wav");
    audio.duration = 60;
    show({silent, audio});
    QToolButton *time = row(0)->timeButton();
    EXPECT_EQ(time->text(), "01:05");
    EXPECT_EQ(row(1)->timeButton()->text(), "62:05");
    EXPECT_EQ(time->toolTip(), "Play from 01:05");
    // The document without a sourceURL has nothing to play.
    EXPECT_FALSE(time->isEnabled()) << "no saved media";

    model().setSelection(audio.id);
    QToolButton *play = row(1)->timeButton();
    ASSERT_TRUE(play->isEnabled());
    // Clicking loads the selected document's media and starts playing at the segment's start of 42
    // s.
    play->click();
    ASSERT_NE(player(), nullptr);
    EXPECT_EQ(model().playbackService().loadedDocumentID(), audio.id);
    EXPECT_TRUE(player()->playing);
    EXPECT_DOUBLE_EQ(player()->position, 42);
}

TEST_F(SegmentRowTest, TheSpeakerMenuAssignsRenamesAndDeletes) {
    TranscriptDocument document = documentStartingAt("Talk", {0, 1, 2});
    document.segments[0].speaker.reset();
    // "Anna" and "anna" are kept as two different names.
    document.segments[1].speaker = QStringLiteral("Anna");
    document.segments[2].speaker = QStringLiteral("anna");
    show({document});

    SegmentRow *unnamed = row(0);
    // A segment without a speaker shows the label "Speaker".
    EXPECT_EQ(unnamed->speakerButton()->speaker(), "Speaker");
    EXPECT_EQ(SpeakerColor::palette()[static_cast<std::size_t>(SpeakerColor::paletteIndex("Speaker"))].name,
              std::string("mint"));
    QMenu *menu = unnamed->speakerMenu();
    EXPECT_EQ(menuTexts(menu), (QStringList{"Names in Transcript", "Anna", "anna", "Speaker ID", "Speaker 1",
                                            "Speaker 2", "Speaker 3", "Speaker 4", "Speaker 5", "Speaker 6",
                                            "Speaker 7", "Speaker 8", "-", "Rename speaker…", "-",
                                            "Delete Segment"}));

    // The third "Speaker ID" item gives the label Speaker 3, listed under the names from then on.
    QList<QAction *> numbers;
    for (QAction *action : menu->actions())
        if (action->objectName() == "speakerNumber")
            numbers << action;
    ASSERT_EQ(numbers.size(), 8);
    QSignalSpy saves(&model(), &AppModel::documentChanged);
    // The third "speakerNumber" action stands for Speaker 3.
    numbers[2]->trigger();
    EXPECT_EQ(model().documents().front().segments[0].speaker, "Speaker 3");
    EXPECT_EQ(row(0)->speakerButton()->speaker(), "Speaker 3");
    EXPECT_EQ(SpeakerColor::palette()[static_cast<std::size_t>(SpeakerColor::paletteIndex("Speaker 3"))].name,
              std::string("orange"));
    EXPECT_TRUE(menuTexts(row(0)->speakerMenu()).contains("Speaker 3"));
    // Choosing the name the segment already has still stores the document.
    for (QAction *action : row(0)->speakerMenu()->actions())
        if (action->objectName() == "speakerName" && action->data().toString() == "Speaker 3")
            action->trigger();
    // Two saves: the assignment, and choosing that same name again.
    EXPECT_EQ(saves.count(), 2);

    // Rename from the row: the form starts from the current name and renames every segment of it.
    row(1)->startRenamingSpeaker();
    SpeakerRenamePopover *popover = row(1)->renamePopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->form()->field()->text(), "Anna");
    // The trailing space is trimmed before the rename is stored.
    popover->form()->field()->setText("Annika ");
    popover->form()->saveButton()->click();
    EXPECT_EQ(row(1)->renamePopover(), nullptr);
    EXPECT_EQ(model().documents().front().segments[1].speaker, "Annika");
    EXPECT_EQ(model().documents().front().segments[2].speaker, "anna") << "names are compared exactly";

    // A row without a speaker renames the label "Speaker", starting from an empty field.
    model().assignSpeaker(document.segments[0].id, "Speaker");
    // The speaker is cleared again so the row has no speaker for the rename below.
    model().modifyDocument(document.id, [](TranscriptDocument &changed) { changed.segments[0].speaker.reset(); });
    row(0)->startRenamingSpeaker();
    ASSERT_NE(row(0)->renamePopover(), nullptr);
    EXPECT_EQ(row(0)->renamePopover()->form()->field()->text(), "");
    EXPECT_TRUE(row(0)->renamePopover()->form()->explanation().contains("“Speaker”"));
    row(0)->renamePopover()->form()->cancelButton()->click();

    // "Delete Segment" removes the segment and its row.
    const QUuid last = document.segments[2].id;
    // Only row 2's own delete action is triggered, so only the last segment goes.
    for (QAction *action : row(2)->speakerMenu()->actions())
        if (action->objectName() == "deleteSegment")
            action->trigger();
    EXPECT_EQ(model().documents().front().segments.size(), 2u);
    EXPECT_EQ(list().rowFor(last), nullptr);
}

TEST_F(SegmentRowTest, HoverShowsCopyAndDeleteAndCopyTakesOnlyTheText) {
    show({documentStartingAt("Talk", {0, 5})});
    SegmentRow *first = row(0);
    EXPECT_FALSE(first->copyButton()->isVisible());
    // A synthetic enter event stands in for the mouse moving over the row.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), first->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(first, &enter);
    EXPECT_TRUE(first->isHovering());
    EXPECT_TRUE(first->copyButton()->isVisible());
    EXPECT_EQ(first->copyButton()->toolTip(), "Copy segment");
    EXPECT_EQ(first->deleteButton()->toolTip(), "Delete segment");
    const int textWidth = first->textField()->width();
    first->copyButton()->click();
    // The clipboard gets the segment's text alone, without its time or speaker.
    EXPECT_EQ(clipboard->text, "Segment number 1");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(first, &leave);
    EXPECT_FALSE(first->copyButton()->isVisible());
    EXPECT_EQ(first->textField()->width(), textWidth) << "the buttons never reflow the text";

    const QUuid second = model().documents().front().segments[1].id;
    row(1)->deleteButton()->click();
    EXPECT_EQ(model().documents().front().segments.size(), 1u);
    EXPECT_EQ(list().rowFor(second), nullptr);
}

TEST_F(SegmentRowTest, TheRowAtThePlaybackPositionIsTintedEvenWhilePaused) {
    // With starts at 0, 60 and 90, position 75 falls in row 1 and position 95 in row 2.
    TranscriptDocument document = documentStartingAt("Talk", {0, 60, 90});
    document.sourceURL = mediaFile("talk.wav");
    document.duration = 120;
    show({document});
    const auto current = [&] {
        QList<int> tinted;
        for (int index = 0; index < 3; ++index)
            if (row(index)->isCurrent())
                tinted << index;
        return tinted;
    };
    EXPECT_EQ(current(), QList<int>{}) << "nothing loaded, nothing tinted";
    model().playbackService().load(document.id, *document.sourceURL, document.duration);
    ASSERT_NE(player(), nullptr);
    EXPECT_EQ(current(), QList<int>{0}) << "before the first start: the first row";
    // tick() moves the position without starting playback, which is how the paused case is
    // checked.
    player()->tick(75);
    EXPECT_EQ(current(), QList<int>{1});
    EXPECT_FALSE(player()->playing);
    player()->tick(95);
    EXPECT_EQ(current(), QList<int>{2});
    model().playbackService().unload();
    EXPECT_EQ(current(), QList<int>{});
}

TEST_F(SegmentRowTest, ASpeakerMenuActsOnItsOwnSegmentAndClosesWhenItsRowIsReused) {
    // Sixty segments two seconds apart are enough for scrolling to push the first rows off and
    // reuse them.
    const std::vector<double> starts = startsEvery(2.0, 60);
    TranscriptDocument document = documentStartingAt("Live", starts);
    document.sourceKind = TranscriptDocument::SourceKind::live;
    show({document});
    // A live document keeps its text fields disabled, as the typing test showed.
    model().setLiveDocumentID(document.id);
    const QUuid first = document.segments.front().id;
    SegmentRow *reused = row(0);
    ASSERT_FALSE(reused->isEditingText());
    // Opening the menu fills it for the row's segment.
    QMenu *menu = reused->speakerButton()->menu();
    menu->popup(reused->speakerButton()->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    QAction *speaker2 = menuAction(menu, "speakerNumber", "Speaker 2");
    QAction *remove = menuAction(menu, "deleteSegment");
    QAction *rename = menuAction(menu, "renameSpeaker");
    ASSERT_TRUE(speaker2 && remove && rename);

    // New segments arrive and the list moves on: the row now shows a segment further down.
    model().modifyDocument(document.id, [](TranscriptDocument &changed) {
        // A 61st segment arrives while the menu is still open.
        changed.segments.emplace_back(200, 201, QStringLiteral("the newest words"), QStringLiteral("Speaker 3"));
    });
    scrollToEnd();
    ASSERT_NE(reused->segmentID(), first) << "the row was not reused";
    EXPECT_FALSE(menu->isVisible()) << "the menu of a reused row stays open over another segment";

    // What the menu offered still concerns the segment it was opened for.
    const QUuid shownNow = reused->segmentID();
    // Triggered after the reuse, yet it must still assign the first segment, the one the menu was
    // opened for.
    speaker2->trigger();
    const TranscriptDocument *stored = model().document(document.id);
    EXPECT_EQ(stored->segments.front().speaker, "Speaker 2");
    const auto segmentOf = [&](const QUuid &id) {
        return std::find_if(stored->segments.begin(), stored->segments.end(),
                            [&](const TranscriptSegment &segment) { return segment.id == id; });
    };
    const auto original = std::find_if(document.segments.begin(), document.segments.end(),
                                       [&](const TranscriptSegment &segment) { return segment.id == shownNow; });
    const std::optional<QString> originalSpeaker =
        original == document.segments.end() ? std::optional<QString>(QStringLiteral("Speaker 3")) : original->speaker;
    EXPECT_EQ(segmentOf(shownNow)->speaker, originalSpeaker) << "the menu assigned the reused row's segment";
    rename->trigger();
    SpeakerRenamePopover *popover = reused->renamePopover();
    ASSERT_NE(popover, nullptr);
    // The form shows "Speaker 1" even after Speaker 2 was assigned above.
    EXPECT_EQ(popover->form()->field()->text(), "Speaker 1") << "the rename starts from the menu's segment";
    popover->form()->cancelButton()->click();
    remove->trigger();
    stored = model().document(document.id);
    // 61 segments less the deleted one.
    EXPECT_EQ(stored->segments.size(), 60u);
    EXPECT_EQ(segmentOf(first), stored->segments.end()) << "the menu's own segment is deleted";
    EXPECT_NE(segmentOf(shownNow), stored->segments.end()) << "the reused row's segment is kept";
    EXPECT_EQ(stored->segments.back().text, "the newest words");
    model().setLiveDocumentID({});
}

TEST_F(SegmentRowTest, AReusedRowForgetsTheUndoHistoryOfItsPreviousSegment) {
    const std::vector<double> starts = startsEvery(2.0, 60);
    TranscriptDocument document = documentStartingAt("Talk", starts);
    for (TranscriptSegment &segment : document.segments)
        segment.text = QStringLiteral("Okay.");
    show({document});
    SegmentRow *reused = row(0);
    GrowingTextEdit *field = reused->textField();
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    // Backspace followed by "." puts the text back to "Okay.", so the stored text is unchanged but
    // undo history exists.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, ".");
    ASSERT_EQ(model().document(document.id)->segments.front().text, "Okay.");
    ASSERT_TRUE(field->isUndoAvailable());

    // Focus is released so that scrolling can reuse this row.
    field->clearFocus();
    scrollToEnd();
    ASSERT_NE(reused->segmentID(), document.segments.front().id) << "the row was not reused";
    const QUuid untouched = reused->segmentID();
    EXPECT_FALSE(field->isUndoAvailable()) << "the row brought another segment's edits along";
    field->setFocus();
    // Both undos would reach the old segment's edits if that history had stayed with the row.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(model().segmentText(untouched, document.id), "Okay.") << "undo changed a segment never edited";
    EXPECT_EQ(field->toPlainText(), "Okay.");
}

} // namespace
