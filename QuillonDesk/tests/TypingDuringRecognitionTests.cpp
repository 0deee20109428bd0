// The transcript's rows while the recognizer goes on with the line the user corrects: the keys
// typed through the window land where the user's cursor is, and the field's undo takes back the
// user's typing, never the recognizer's words.
#include "EventLoopWaiting.h"
#include "QStringPrinting.h"
#include "ScriptedRecognition.h"
#include "ViewFixture.h"

#include "QuillonDesk/Views/DetailColumn.h"
#include "QuillonDesk/Views/GrowingTextEdit.h"
#include "QuillonDesk/Views/SegmentListView.h"
#include "QuillonDesk/Views/SegmentRow.h"
#include "QuillonDesk/Views/TranscriptView.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

using namespace quillon;
using namespace quillon::tests;

namespace {

class TypingDuringRecognitionTest : public ViewTest {
protected:
    using Road = ScriptedRecognition::Road;

    TypingDuringRecognitionTest() { recognizer = recognition.service; }

    /// Types `text` through the window, as the keyboard does: each key goes where the focus is.
    void type(const QString &text) {
        for (const QChar letter : text)
            QTest::keyClick(window().windowHandle(), letter.toLatin1());
    }

    /// The text field of the segment's row.
    GrowingTextEdit *fieldOf(const QUuid &segmentID) {
        SegmentRow *row = window().detail()->transcriptView()->list()->rowFor(segmentID);
        EXPECT_NE(row, nullptr);
        return row ? row->textField() : nullptr;
    }

    ScriptedRecognition recognition{folder.path()};
};

} // namespace

// Words of half a second: "three" to "six" are one line, the newest, which grows with each result.
TEST_F(TypingDuringRecognitionTest, KeysLandAtTheCursorAndUndoTakesBackOnlyTheUsersTyping) {
    struct Case {
        const char *name;
        Road road;
    };
    const Case cases[] = {{"an imported file", Road::import}, {"a recording transcribed after Stop", Road::live}};
    speakerService->setIsEnabled(false);
    MainWindow &main = window();
    AppModel &app = model();
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = recognition.startRecognizing(app, c.road, makeAudio("hearing " + std::to_string(++made) + ".wav"));
        recognition.deliver(app, id, {{"one", 0}, {"two", 2}, {"three", 4}}, false);
        app.setSelection(id);
        QCoreApplication::processEvents();
        const QUuid newest = app.document(id)->segments.back().id;
        GrowingTextEdit *field = fieldOf(newest);
        ASSERT_NE(field, nullptr);
        QApplication::setActiveWindow(&main);
        QTest::mouseClick(field->viewport(), Qt::LeftButton);
        ASSERT_TRUE(field->hasFocus());
        QTest::keyClick(main.windowHandle(), Qt::Key_End, Qt::ControlModifier);
        type(",");

        recognition.deliver(app, id, {{"one", 0}, {"two", 2}, {"three", 4}, {"four", 4.6}, {"five", 5.2}}, false);
        EXPECT_EQ(field->toPlainText(), "three, four five") << "the added words follow the user's text";
        EXPECT_EQ(field->textCursor().position(), 6) << "the cursor stays where the user typed";
        type(" and");
        recognition.deliver(app, id, {{"one", 0}, {"two", 2}, {"three", 4}, {"four", 4.6}, {"five", 5.2}, {"six", 5.8}},
                            true);
        ASSERT_TRUE(ScriptedRecognition::waitForTheEndOf(app, c.road));
        type(" so");
        EXPECT_EQ(app.segmentText(newest, id), "three, and so four five six") << "every key landed at the cursor";
        EXPECT_EQ(field->toPlainText(), "three, and so four five six");
        EXPECT_TRUE(field->hasFocus());

        QTest::keyClick(main.windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(app.segmentText(newest, id), "three four five six")
            << "undo takes back what the user typed and keeps what the recognizer added";
        EXPECT_EQ(field->toPlainText(), "three four five six");
        QTest::keyClick(main.windowHandle(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(app.segmentText(newest, id), "three, and so four five six") << "and redo brings it back";
        EXPECT_EQ(field->textCursor().position(), 13) << "after what came back";
        field->clearFocus();
    }
}
