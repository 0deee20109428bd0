/*
 * Exercises the proofreading, summary and speech-audio-export sheets through simulated clicks, key
 * presses and wheel turns, over the fixture's model with a scripted system language model and fake
 * services (file chooser, clipboard, audio, Kokoro, neural engine, voice samples). A test either
 * builds a sheet directly or goes through slotOver, which gives a SheetSlot a content factory; it
 * then opens the sheet by setting one of the AppModel's "presented" flags and reads the dialog
 * back from slot->sheet(). Background work is held by atomic flags that the responders poll, and
 * waitUntil pumps events until a condition holds. Each test replaces the fixture's responder
 * before it triggers a model run, because the responder is shared fixture state.
 */
#include "QStringPrinting.h"
#include "SheetModelFixture.h"
#include "UserGestures.h"
#include "WidgetQueries.h"

#include "QuillonDesk/App/DialogFileChooser.h"
#include "QuillonDesk/Sheets/ContentUnavailableView.h"
#include "QuillonDesk/Sheets/ProofreadingSheet.h"
#include "QuillonDesk/Sheets/SpeechAudioExportSheet.h"
#include "QuillonDesk/Sheets/SummarySheet.h"
#include "QuillonDesk/Sheets/VoiceSampleNameDialog.h"
#include "QuillonDesk/Views/SheetSlot.h"
#include "QuillonDesk/Views/IconTextLabel.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include "testing/MediaTools.h"
#include "testing/WavFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <thread>

#include <unistd.h>

using namespace quillon;
using namespace quillon::tests;
using testsupport::ScriptedSystemLanguageModel;

namespace {

// Fixture shared by most tests here. It adds a three-line transcript, an owned window for summary
// slots, and a counter of language-model runs on top of SheetModelTest.
class SheetViewTest : public SheetModelTest {
protected:
    /// A shown window with the summary slot as the main window fills it, over the model holding
    /// `document`, selected; the language model answers "A new summary." and counts its runs.
    SheetSlot *summarySlotWith(const TranscriptDocument &document);

    // Three segments, indexed 0 to 2 as the proofreading corrections refer to them. The middle one
    // has an empty speaker, so it shows no speaker label in proofreading and is voiced by a
    // separate "Narrator" picker in the speech sheet.
    TranscriptDocument talk = transcript("en-US", {{"Anna", "teh plan"}, {"", "its fine"}, {"Bo", "recieve it"}});
    // Held as a member so the window outlives summarySlotWith. The slot is its child and is
    // destroyed with it.
    std::unique_ptr<QWidget> slotWindow;
    // Atomic because the responder that increments it runs off the GUI thread while the test reads
    // it.
    std::atomic<int> modelRuns = 0;
};

} // namespace

TEST_F(SheetViewTest, TheProofreadingSheetShowsEachStateAndAppliesTheTickedRows) {
    AppModel &app = modelWith({talk});
    app.setProofreadingPresented(true);
    systemModel->setSupportedBySystem(false);
    // The system model is marked unsupported before construction, so the sheet first draws its
    // unavailable state and the review button is disabled.
    ProofreadingSheet sheet(app, talk.id, availability());
    sheet.show();
    // The sheet opens at a fixed size of 760 by 640.
    EXPECT_EQ(sheet.size(), QSize(760, 640));
    auto *unavailable = child<ContentUnavailableView>(sheet, "unavailableView");
    EXPECT_TRUE(shown(unavailable, sheet));
    EXPECT_EQ(unavailable->title(), "Local AI Is Unavailable");
    EXPECT_EQ(unavailable->symbol(), "apple.intelligence");
    EXPECT_FALSE(child<QPushButton>(sheet, "reviewButton")->isEnabled());

    systemModel->setSupportedBySystem(true);
    // The responder blocks on this flag. That keeps the review running, so the test can observe
    // the reviewing view and the disabled Close button before any corrections arrive.
    std::atomic<bool> release = false;
    systemModel->setResponder([&](const ScriptedSystemLanguageModel::Request &) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Corrections are addressed by segment index. Indices 0, 1 and 2 cover all three lines of
        // `talk`.
        auto list = platform::ai::GeneratedContent::array();
        list.push_back({{"index", 0}, {"correctedText", "The plan"}});
        list.push_back({{"index", 1}, {"correctedText", "It's fine"}});
        list.push_back({{"index", 2}, {"correctedText", "Receive it"}});
        return ScriptedSystemLanguageModel::Reply(platform::ai::GeneratedContent{{"corrections", list}});
    });
    sheet.sheetModel().changed(); // the availability is read when the sheet draws
    // Without the changed() call above, the sheet keeps the unsupported availability it drew at
    // first, and this button stays disabled.
    ASSERT_TRUE(child<QPushButton>(sheet, "reviewButton")->isEnabled());
    auto *intro = child<QLabel>(sheet, "introText");
    // Labels only get their final height after a layout pass. Before it, the comparison below
    // would measure an unlaid widget.
    QApplication::processEvents(); // lays the shown intro out
    // A word-wrapped label is clipped when its height is smaller than heightForWidth at its
    // current width.
    EXPECT_GE(intro->height(), intro->heightForWidth(intro->width())) << "the intro's every line is shown";
    QTest::mouseClick(child<QPushButton>(sheet, "reviewButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown(child(sheet, "reviewingView"), sheet); }));
    // Close is disabled for as long as the review runs.
    EXPECT_FALSE(child<QPushButton>(sheet, "closeButton")->isEnabled());
    release = true;
    // One apply checkbox appears per returned correction, so three rows means the whole reply was
    // taken in.
    ASSERT_TRUE(waitUntil([&] { return sheet.findChildren<QCheckBox *>("applyCheckBox").size() == 3; }));
    const QList<QCheckBox *> boxes = sheet.findChildren<QCheckBox *>("applyCheckBox");
    for (QCheckBox *box : boxes)
        EXPECT_TRUE(box->isChecked());
    // Two labels, for Anna and Bo. Segment 1 has no speaker.
    EXPECT_EQ(sheet.findChildren<QLabel *>("speakerLabel").size(), 2) << "the line without a speaker shows none";
    // The original text is shown struck out next to its correction.
    EXPECT_TRUE(child<QLabel>(sheet, "originalText")->font().strikeOut());
    auto *apply = child<QPushButton>(sheet, "applyButton");
    EXPECT_FALSE(shown(child(sheet, "reviewButton"), sheet));
    // Unticking every row leaves nothing to apply, which disables Apply. Ticking only row 1
    // re-enables it, so only segment 1 may change.
    for (QCheckBox *box : boxes)
        box->click();
    EXPECT_FALSE(apply->isEnabled());
    boxes[1]->click();
    EXPECT_TRUE(apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);
    // Applying clears the model's presented flag rather than only hiding the widget.
    EXPECT_FALSE(app.isProofreadingPresented()) << "applying closes the sheet";
    EXPECT_EQ(app.document(talk.id)->segments[1].text, "It's fine");
    // Segment 0 was unticked, so it keeps its misspelling.
    EXPECT_EQ(app.document(talk.id)->segments[0].text, "teh plan");
}

TEST_F(SheetViewTest, TheSummarySheetEditsSavesAndClampsTheLength) {
    AppModel &app = modelWith({talk});
    // Created with the short-brief style and the fixture's availability reader.
    auto sheet = std::make_unique<SummarySheet>(app, talk.id, SummaryStyle::shortBrief, availability());
    sheet->show();
    EXPECT_EQ(sheet->size(), QSize(760, 640));
    EXPECT_EQ(child<QLabel>(*sheet, "documentTitle")->text(), "Interview");
    EXPECT_EQ(child<QLabel>(*sheet, "emptyHeadline")->text(), "No summary has been created yet");
    EXPECT_TRUE(shown(child(*sheet, "emptyView"), *sheet));
    auto *create = child<QPushButton>(*sheet, "createButton");
    EXPECT_EQ(create->text(), "Create Summary");
    for (const char *name : {"copyButton", "exportButton", "saveButton"})
        EXPECT_FALSE(child<QPushButton>(*sheet, name)->isEnabled()) << name;

    // The length field takes any number and shows it clamped.
    auto *length = child<QSpinBox>(*sheet, "wordCountField");
    length->setFocus();
    length->selectAll();
    QTest::keyClicks(length, "20");
    QTest::keyClick(length, Qt::Key_Return);
    EXPECT_EQ(length->value(), 100);
    // The style detail follows the clamped value, not the typed one.
    EXPECT_EQ(child<QLabel>(*sheet, "styleDetail")->text(), "A focused summary of approximately 100 words.");
    // At the minimum, stepDown has no effect, so the value stays at 100.
    length->stepDown();
    EXPECT_EQ(length->value(), 100);

    // A generated draft is no edit; typing is.
    systemModel->setResponder([](const ScriptedSystemLanguageModel::Request &) {
        return ScriptedSystemLanguageModel::Reply(std::string("The plan is agreed."));
    });
    QTest::mouseClick(create, Qt::LeftButton);
    auto *editor = child<QPlainTextEdit>(*sheet, "draftEditor");
    // Generation runs in the background, so the editor is polled until the reply lands.
    ASSERT_TRUE(waitUntil([&] { return editor->toPlainText() == "The plan is agreed."; }));
    EXPECT_TRUE(shown(editor, *sheet));
    EXPECT_EQ(create->text(), "Create Again");
    // A generated draft counts as saved, so Save stays disabled until the user types.
    EXPECT_FALSE(child<QPushButton>(*sheet, "saveButton")->isEnabled());
    // "The plan is agreed." is split into four words.
    EXPECT_EQ(child<QLabel>(*sheet, "draftWordCount")->text(), "4 words");
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, " Done.");
    EXPECT_TRUE(child<QPushButton>(*sheet, "saveButton")->isEnabled());
    QTest::mouseClick(child<QPushButton>(*sheet, "copyButton"), Qt::LeftButton);
    // The fake clipboard records the text the Copy button put on it.
    EXPECT_EQ(clipboard->text, "The plan is agreed. Done.");

    // Meeting minutes: no length row.
    QTest::mouseClick(child<QPushButton>(*sheet, "meetingMinutesStyleButton"), Qt::LeftButton);
    EXPECT_FALSE(shown(child(*sheet, "lengthPanel"), *sheet));
    EXPECT_EQ(child<QLabel>(*sheet, "emptyHeadline")->text(), "No meeting minutes has been created yet");
    QTest::mouseClick(child<QPushButton>(*sheet, "summaryStyleButton"), Qt::LeftButton);
    // Switching styles back and forth keeps the unsaved edit of the summary style.
    EXPECT_EQ(editor->toPlainText(), "The plan is agreed. Done.") << "the style change kept the edit";

    // Unsaved edits are stored when the sheet goes away.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, " Closed.");
    // Hiding the sheet stores the pending edit. The stored summary is looked up by style and the
    // language code "en".
    sheet->hide();
    EXPECT_EQ(app.document(talk.id)->existingSummary(SummaryStyle::shortBrief, QStringLiteral("en"))->text,
              "The plan is agreed. Done. Closed.");
}

TEST_F(SheetViewTest, TheSpeechExportSheetShowsTheSelectedEnginesSections) {
    AppModel &app = modelWith({talk});
    SpeechAudioExportSheet sheet(app, talk.id);
    sheet.show();
    EXPECT_EQ(sheet.size(), QSize(760, 690));
    // The system engine is the default selection, so its subtitle and voice section are shown
    // first.
    EXPECT_EQ(child<QLabel>(sheet, "engineSubtitle")->text(), "Fast export using installed system voices.");
    EXPECT_TRUE(shown(child(sheet, "systemVoicesSection"), sheet));
    // One picker per distinct speaker, plus one for lines without a speaker.
    EXPECT_EQ(sheet.findChildren<QComboBox *>("systemVoicePicker").size(), 3) << "Anna, Narrator and Bo";
    EXPECT_TRUE(child<QPushButton>(sheet, "createButton")->isEnabled());
    EXPECT_TRUE(shown(child(sheet, "closeButton"), sheet));
    // The first preview button belongs to Anna. The fake audio service records the sentence it was
    // asked to speak.
    QTest::mouseClick(sheet.findChildren<QWidget *>("previewButton").front(), Qt::LeftButton);
    EXPECT_EQ(audio->previews.back().second, "This is the voice for Anna.");

    // Choosing Kokoro while it is not installed shows only its install section, and Create stays
    // disabled until it is installed.
    child<QAbstractButton>(sheet, "kokoroEngineOption")->click();
    EXPECT_FALSE(shown(child(sheet, "systemVoicesSection"), sheet));
    EXPECT_TRUE(shown(child(sheet, "kokoroInstallSection"), sheet));
    EXPECT_FALSE(shown(child(sheet, "kokoroVoicesSection"), sheet));
    auto *download = child<QGroupBox>(sheet, "kokoroInstallSection")->findChild<QPushButton *>("downloadButton");
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->text(), "Download Kokoro Swedish");
    EXPECT_FALSE(child<QPushButton>(sheet, "createButton")->isEnabled());

    // Changing the fake's state is enough to redraw the sheet. The test sends no further event
    // before checking the new sections.
    kokoro->installed = true;
    kokoro->setLastError(QStringLiteral("An earlier failure"));
    EXPECT_TRUE(shown(child(sheet, "kokoroVoicesSection"), sheet));
    EXPECT_TRUE(shown(child(sheet, "kokoroSpeedSection"), sheet));
    auto *kokoroInstall = child<QGroupBox>(sheet, "kokoroInstallSection");
    EXPECT_TRUE(shown(kokoroInstall->findChild<QWidget *>("installedLabel"), sheet));
    // An earlier error stays visible next to the installed label.
    EXPECT_TRUE(shown(kokoroInstall->findChild<QWidget *>("installError"), sheet));
    EXPECT_EQ(sheet.findChildren<QComboBox *>("kokoroVoicePicker").front()->currentData().toString(), "Stina");

    // The sheet's own export makes it busy; Cancel stops it.
    kokoro->releaseExport = false;
    // The fake chooser answers the save question with queued paths, in order.
    chooser->answers.push_back(QString::fromStdString((folder / "kokoro.m4a").string()));
    QTest::mouseClick(child<QPushButton>(sheet, "createButton"), Qt::LeftButton);
    // The Cancel button replaces Close once the export is running.
    ASSERT_TRUE(waitUntil([&] { return shown(child(sheet, "cancelButton"), sheet); }));
    EXPECT_TRUE(shown(child(sheet, "exportProgress"), sheet));
    EXPECT_FALSE(shown(child(sheet, "closeButton"), sheet));
    EXPECT_FALSE(child<QPushButton>(sheet, "createButton")->isEnabled());
    QTest::mouseClick(child<QPushButton>(sheet, "cancelButton"), Qt::LeftButton);
    // Cancel reaches the engine exactly once.
    EXPECT_EQ(kokoro->cancels, 1);
    // Close returns once the cancelled export has wound down.
    ASSERT_TRUE(waitUntil([&] { return shown(child(sheet, "closeButton"), sheet); }));

    neural->installed = true;
    child<QAbstractButton>(sheet, "chatterboxEngineOption")->click();
    EXPECT_TRUE(shown(child(sheet, "languageSection"), sheet));
    EXPECT_EQ(child<QComboBox>(sheet, "spokenLanguagePicker")->currentText(), "English");
    EXPECT_TRUE(shown(child(sheet, "englishNote"), sheet));
    auto *language = child<QComboBox>(sheet, "spokenLanguagePicker");
    // setCurrentIndex does not emit activated, which Qt sends only for user choices. The signal is
    // emitted by hand so the sheet sees a user pick.
    language->setCurrentIndex(1);
    emit language->activated(1);
    EXPECT_TRUE(shown(child(sheet, "swedishWarning"), sheet));
    // This button switches the engine back to system voices. The neural language choice of "sv" is
    // kept in the sheet model.
    QTest::mouseClick(child<QPushButton>(sheet, "switchToSystemVoiceButton"), Qt::LeftButton);
    EXPECT_TRUE(shown(child(sheet, "systemVoicesSection"), sheet));
    EXPECT_EQ(sheet.sheetModel().neuralLanguageCode(), "sv");
}

namespace {

/// Return as the user presses it in an open sheet: to the widget with the focus, else the sheet.
void pressReturn(QDialog &sheet) {
    // QTest::keyClick needs a target widget. Falling back to the sheet covers the case where
    // nothing inside it has focus.
    QWidget *target = sheet.focusWidget() ? sheet.focusWidget() : &sheet;
    QTest::keyClick(target, Qt::Key_Return);
}

/// A window with the slot of `kind`, filled as the main window fills it.
SheetSlot *slotOver(QWidget &window, AppModel &app, SheetSlot::Kind kind, LocalAIAvailabilityReader availability) {
    // The slot is parented to `window`, so the window owns it.
    auto *slot = new SheetSlot(app, kind, &window);
    // kind and availability are captured by value because the factory is called later, each time
    // the slot builds its content.
    slot->setContentFactory([kind, availability](AppModel &model, const QUuid &id) -> QWidget * {
        switch (kind) {
        // The summary style is read from the model when the sheet is built. A test must set the
        // selected style before presenting the sheet for it to apply.
        case SheetSlot::Kind::summary: return new SummarySheet(model, id, model.selectedSummaryStyle(), availability);
        case SheetSlot::Kind::speechAudioExport: return new SpeechAudioExportSheet(model, id);
        case SheetSlot::Kind::proofreading: return new ProofreadingSheet(model, id, availability);
        }
        // Reached only for a Kind value outside the three listed cases.
        return nullptr;
    });
    return slot;
}

} // namespace

SheetSlot *SheetViewTest::summarySlotWith(const TranscriptDocument &document) {
    AppModel &app = modelWith({document});
    // Tests that open a slot's sheet select the document first, and the sheet is then built for
    // it.
    app.setSelection(document.id);
    slotWindow = std::make_unique<QWidget>();
    // The window is larger than the sheets (760 by 690 at most), so a sheet fits over it.
    slotWindow->resize(900, 700);
    slotWindow->show();
    // Every run counts itself, so a test can prove that no Return or style switch called the
    // model.
    systemModel->setResponder([this](const ScriptedSystemLanguageModel::Request &) {
        ++modelRuns;
        return ScriptedSystemLanguageModel::Reply(std::string("A new summary."));
    });
    return slotOver(*slotWindow, app, SheetSlot::Kind::summary, availability());
}

TEST_F(SheetViewTest, ReturnPressesTheSheetsMainActionAndNeverCloseOrAnInstall) {
    AppModel &app = modelWith({talk});
    app.setSelection(talk.id);
    QWidget window;
    window.resize(900, 700);
    window.show();

    // Proofreading: Return reviews, then applies the ticked corrections, even from Close.
    auto list = platform::ai::GeneratedContent::array();
    list.push_back({{"index", 0}, {"correctedText", "The plan"}});
    list.push_back({{"index", 1}, {"correctedText", "It's fine"}});
    list.push_back({{"index", 2}, {"correctedText", "Receive it"}});
    // A single queued reply, instead of a responder, answers the next request with these three
    // corrections.
    systemModel->queue(platform::ai::GeneratedContent{{"corrections", list}});
    SheetSlot *proofreading = slotOver(window, app, SheetSlot::Kind::proofreading, availability());
    // Setting the presented flag is what makes the slot build and show its dialog.
    app.setProofreadingPresented(true);
    QDialog *sheet = proofreading->sheet();
    ASSERT_NE(sheet, nullptr);
    // With nothing focused, Return goes to the sheet itself, and there it starts the review.
    pressReturn(*sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->findChildren<QCheckBox *>("applyCheckBox").size() == 3; }))
        << "Return starts the review";
    // Return is pressed with Close focused. Even then it applies the ticked rows, and the slot
    // drops its dialog afterwards.
    sheet->findChild<QPushButton *>("closeButton")->setFocus();
    pressReturn(*sheet);
    ASSERT_TRUE(waitUntil([&] { return proofreading->sheet() == nullptr; }));
    EXPECT_EQ(app.document(talk.id)->segments.front().text, "The plan") << "the corrections were applied";

    // Summary: Return creates the summary.
    std::atomic<int> summaries = 0;
    systemModel->setResponder([&](const ScriptedSystemLanguageModel::Request &) {
        ++summaries;
        return ScriptedSystemLanguageModel::Reply(std::string("A short summary."));
    });
    SheetSlot *summary = slotOver(window, app, SheetSlot::Kind::summary, availability());
    app.setSummaryPresented(true);
    ASSERT_NE(summary->sheet(), nullptr);
    // With Close focused, Return still starts generation, and the sheet stays open.
    summary->sheet()->findChild<QPushButton *>("closeButton")->setFocus();
    pressReturn(*summary->sheet());
    ASSERT_TRUE(waitUntil([&] { return summaries > 0; })) << "Return starts the summary";
    EXPECT_NE(summary->sheet(), nullptr) << "and never closes the sheet";
    // The sheet is closed only after the service is idle, so the run ends before the next sheet
    // opens.
    ASSERT_TRUE(waitUntil([&] { return !app.summaryService().isGenerating(); }));
    summary->sheet()->reject();
    ASSERT_TRUE(waitUntil([&] { return summary->sheet() == nullptr; }));

    // Speech: with Kokoro chosen and not installed, Return starts no installation.
    SheetSlot *speech = slotOver(window, app, SheetSlot::Kind::speechAudioExport, availability());
    app.setSpeechAudioExportPresented(true);
    ASSERT_NE(speech->sheet(), nullptr);
    // With Kokoro not installed, neither the focused download button nor Close reacts to Return.
    // Installs stays at 0 and the sheet stays open.
    speech->sheet()->findChild<QAbstractButton *>("kokoroEngineOption")->click();
    QPushButton *install = speech->sheet()->findChild<QGroupBox *>("kokoroInstallSection")->findChild<QPushButton *>("downloadButton");
    install->setFocus();
    pressReturn(*speech->sheet());
    speech->sheet()->findChild<QPushButton *>("closeButton")->setFocus();
    pressReturn(*speech->sheet());
    // Pending events are delivered, so any install that Return had queued would have been counted
    // by now.
    QCoreApplication::processEvents();
    EXPECT_EQ(kokoro->installs, 0);
    EXPECT_NE(speech->sheet(), nullptr) << "nor closes the sheet";
    // With system voices, Return creates the M4A file.
    speech->sheet()->findChild<QAbstractButton *>("appleEngineOption")->click();
    pressReturn(*speech->sheet());
    ASSERT_TRUE(waitUntil([&] { return chooser->saved.size() == 1; })) << "Return asks where to save the M4A";
    EXPECT_EQ(chooser->saved.front().prompt, "Create M4A");
}

TEST_F(SheetViewTest, ReturnInAFieldKeepsTheDraftAndTheTickedRows) {
    TranscriptDocument summarised = talk;
    // The stored summary's target of 200 words is replaced by 300 in the rows that type into the
    // length field.
    summarised.upsertSummary(QStringLiteral("The plan is agreed."), SummaryStyle::shortBrief, 200,
                             QStringLiteral("en"));
    SheetSlot *summary = summarySlotWith(summarised);
    AppModel &app = model();

    // Return where the user types or picks, over the stored draft or an edited one, and on Close
    // over an edited draft.
    const struct {
        const char *field;
        const char *typed;
        const char *edit;
    } fields[] = {{"wordCountField", "300", ""},
                  {"wordCountField", "300", " Edited."},
                  {"outputLanguagePicker", "", " Edited."},
                  {"closeButton", "", " Edited."}};
    for (const auto &field : fields) {
        SCOPED_TRACE(std::string(field.field) + field.edit);
        app.setSummaryPresented(true);
        QDialog *dialog = summary->sheet();
        ASSERT_NE(dialog, nullptr);
        auto *sheet = dialog->findChild<SummarySheet *>();
        auto *editor = dialog->findChild<QPlainTextEdit *>("draftEditor");
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, field.edit);
        const QString edited = editor->toPlainText();
        // The draft counts as unsaved only when the row actually appended text.
        const bool unsaved = *field.edit != '\0';
        ASSERT_EQ(sheet->sheetModel().hasUnsavedChanges(), unsaved);
        auto *target = dialog->findChild<QWidget *>(field.field);
        target->setFocus();
        // Selecting the spin box's text makes the typed "300" replace the value instead of being
        // appended to it.
        if (auto *number = qobject_cast<QSpinBox *>(target))
            number->selectAll();
        // keyClicks with an empty string types nothing, so the picker and Close rows only press
        // Return.
        QTest::keyClicks(target, field.typed);
        QTest::keyClick(target, Qt::Key_Return);
        QCoreApplication::processEvents();
        // Only the length field row checks the typed value. The other targets have no number.
        if (qobject_cast<QSpinBox *>(target)) {
            EXPECT_EQ(sheet->sheetModel().targetWordCount(), 300) << "the field takes the typed value";
        }
        EXPECT_EQ(editor->toPlainText(), edited);
        EXPECT_EQ(sheet->sheetModel().hasUnsavedChanges(), unsaved);
        EXPECT_FALSE(app.summaryService().isGenerating());
        EXPECT_EQ(summary->sheet(), dialog) << "the sheet stays open";
        // Each row closes the sheet and waits for the slot to drop it, so the next row opens a
        // fresh one.
        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return summary->sheet() == nullptr; }));
    }

    // None of the four Returns, including the one on Close, reached the language model.
    EXPECT_EQ(modelRuns, 0) << "no Return ran the model";

    // A click on "Create Again" does replace the edited draft.
    app.setSummaryPresented(true);
    ASSERT_NE(summary->sheet(), nullptr);
    auto *editor = summary->sheet()->findChild<QPlainTextEdit *>("draftEditor");
    // The editor keeps focus from the last row's setup, so the typed text lands in the draft.
    QTest::keyClicks(editor, " Again.");
    QTest::mouseClick(summary->sheet()->findChild<QPushButton *>("createButton"), Qt::LeftButton);
    // An explicit Create Again replaces the edited draft with the model's reply.
    ASSERT_TRUE(waitUntil([&] { return editor->toPlainText() == "A new summary."; }));
    summary->sheet()->reject();
    ASSERT_TRUE(waitUntil([&] { return summary->sheet() == nullptr; }));

    // Proofreading: Return on a row's checkbox applies nothing while the user is still choosing.
    auto list = platform::ai::GeneratedContent::array();
    // Only indices 0 and 2 come back, so two rows appear. Segment 1 gets no correction.
    list.push_back({{"index", 0}, {"correctedText", "The plan"}});
    list.push_back({{"index", 2}, {"correctedText", "Receive it"}});
    systemModel->queue(platform::ai::GeneratedContent{{"corrections", list}});
    SheetSlot *proofreading = slotOver(*slotWindow, app, SheetSlot::Kind::proofreading, availability());
    app.setProofreadingPresented(true);
    QDialog *dialog = proofreading->sheet();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton *>("reviewButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->findChildren<QCheckBox *>("applyCheckBox").size() == 2; }));
    QCheckBox *first = dialog->findChildren<QCheckBox *>("applyCheckBox").front();
    first->setFocus();
    // Space toggles the focused checkbox off.
    QTest::keyClick(first, Qt::Key_Space);
    ASSERT_FALSE(first->isChecked());
    // Return on the checkbox neither toggles it back nor applies the remaining ticked row.
    QTest::keyClick(first, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(proofreading->sheet(), dialog) << "the sheet stays open";
    EXPECT_FALSE(first->isChecked());
    // Segment 2's row was still ticked, so this unchanged text shows that nothing was applied.
    EXPECT_EQ(app.document(talk.id)->segments[2].text, "recieve it") << "nothing was applied";
}

TEST_F(SheetViewTest, AStyleSwitchKeepsTheEditsOfTheStyleItLeavesInTheWindowAndTheStoreFile) {
    TranscriptDocument summarised = talk;
    // Two stored summaries: the brief with a target of 350 words, and the minutes with no target.
    summarised.upsertSummary(QStringLiteral("The plan is agreed."), SummaryStyle::shortBrief, 350,
                             QStringLiteral("en"));
    summarised.upsertSummary(QStringLiteral("Decisions: the plan."), SummaryStyle::meetingMinutes, std::nullopt,
                             QStringLiteral("en"));
    SheetSlot *summary = summarySlotWith(summarised);
    model().setSummaryPresented(true);
    QDialog *dialog = summary->sheet();
    ASSERT_NE(dialog, nullptr);
    auto *editor = dialog->findChild<QPlainTextEdit *>("draftEditor");
    auto *summaryStyle = dialog->findChild<QPushButton *>("summaryStyleButton");
    auto *minutesStyle = dialog->findChild<QPushButton *>("meetingMinutesStyleButton");
    auto *length = dialog->findChild<QSpinBox *>("wordCountField");
    auto *save = dialog->findChild<QPushButton *>("saveButton");
    // Reads from the store file's documents rather than from the live model, so it shows what was
    // persisted.
    const auto storedSummary = [&](SummaryStyle style) -> std::optional<TranscriptSummary> {
        for (const TranscriptDocument &document : storedDocuments())
            if (document.id == talk.id)
                return document.existingSummary(style, QStringLiteral("en"));
        return std::nullopt;
    };
    const auto typeAtEnd = [&](const char *text) {
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, text);
    };

    const struct {
        const char *way;
        bool byReturn;
    } ways[] = {{"a click", false}, {"Return on the focused style button", true}};
    // The expected texts build up over both passes, because each pass's edits are kept and the
    // next pass appends to them.
    QString summaryText = QStringLiteral("The plan is agreed.");
    QString minutesText = QStringLiteral("Decisions: the plan.");
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        const auto switchTo = [&](QPushButton *style) {
            if (way.byReturn) {
                // The focused style button makes Return switch the style instead of running the
                // main action.
                style->setFocus();
                pressReturn(*dialog);
            } else {
                QTest::mouseClick(style, Qt::LeftButton);
            }
        };

        // Edit the summary, go to the minutes: the minutes' own text is shown.
        typeAtEnd(" Edited.");
        summaryText += QStringLiteral(" Edited.");
        switchTo(minutesStyle);
        ASSERT_TRUE(minutesStyle->isChecked());
        EXPECT_EQ(editor->toPlainText(), minutesText);
        // Leaving the summary stored its edit, and the minutes text is unedited, so Save is
        // disabled.
        EXPECT_FALSE(save->isEnabled());

        // Edit the minutes, come back: the summary's edit is there and nothing is left to save.
        typeAtEnd(" Noted.");
        minutesText += QStringLiteral(" Noted.");
        switchTo(summaryStyle);
        ASSERT_TRUE(summaryStyle->isChecked());
        EXPECT_EQ(editor->toPlainText(), summaryText) << "the summary's edit was dropped";
        EXPECT_FALSE(save->isEnabled());
        // The length field shows the summary style's own stored target of 350 again.
        EXPECT_EQ(length->value(), 350);
        EXPECT_EQ(summary->sheet(), dialog) << "the sheet stays open";

        // Both edits are in the store file, each under its own style with that style's length.
        ASSERT_TRUE(waitUntil([&] {
            const auto storedBrief = storedSummary(SummaryStyle::shortBrief);
            const auto storedMinutes = storedSummary(SummaryStyle::meetingMinutes);
            return storedBrief && storedBrief->text == summaryText && storedMinutes &&
                   storedMinutes->text == minutesText;
        })) << "the store file holds the edits";
        EXPECT_EQ(storedSummary(SummaryStyle::shortBrief)->targetWordCount, 350);
        // The minutes are stored without a target word count.
        EXPECT_EQ(storedSummary(SummaryStyle::meetingMinutes)->targetWordCount, std::nullopt);
    }
    // Neither way of switching regenerated a summary.
    EXPECT_EQ(modelRuns, 0) << "no switch ran the model";
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return summary->sheet() == nullptr; }));
}

namespace {

/// A summary run of the system language model that the test holds: every request of it is
/// answered "A new summary." once released; it tells when its road has ended (so everything the
/// road handed to the GUI thread is queued by then).
struct HeldSummaryRun {
    // Set by the test to let the blocked responder return.
    std::atomic<bool> released = false;
    std::atomic<int> runs = 0;
    // The id of the thread that ran the responder. It stays 0 until a run starts, so roadHasEnded
    // is false before then.
    std::atomic<pid_t> road = 0;

    std::function<ScriptedSystemLanguageModel::Reply(const ScriptedSystemLanguageModel::Request &)> responder() {
        return [this](const ScriptedSystemLanguageModel::Request &) {
            // gettid is Linux-specific. It gives the thread's kernel id, which appears under
            // /proc/self/task.
            road = static_cast<pid_t>(::gettid());
            ++runs;
            // Polling every 2 ms keeps the run open until the test releases it.
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return ScriptedSystemLanguageModel::Reply(std::string("A new summary."));
        };
    }
    bool roadHasEnded() const {
        // A thread of this process has an entry under /proc/self/task while it lives. Once the
        // recorded thread's entry is gone, that thread has exited.
        return road != 0 && !std::filesystem::exists("/proc/self/task/" + std::to_string(road.load()));
    }
};

} // namespace

// A summary that ends after the sheet moved on is stored for the style and language it was asked
// for, and shows only where those are shown: in the sheet that started it once the user comes
// back to them, and in a sheet opened again meanwhile as soon as it is stored.
TEST_F(SheetViewTest, ASummaryThatEndsLateGoesToItsOwnStyleAndLanguage) {
    // Style and language switch while the run is going, and reopen closes the sheet and opens a
    // new one.
    enum class Move { style, language, reopen };
    const struct {
        const char *name;
        Move move;
        bool earlier;
    } rows[] = {{"style switched during the run", Move::style, true},
                {"language switched during the run", Move::language, true},
                {"closed and opened again during the run", Move::reopen, false},
                {"closed and opened again over an earlier summary", Move::reopen, true}};
    const QString en = QStringLiteral("en");
    const QString de = QStringLiteral("de");
    const QString earlierSummary = QStringLiteral("Earlier summary.");
    const QString earlierMinutes = QStringLiteral("Earlier minutes.");
    const QString earlierGerman = QStringLiteral("Eine frühere Zusammenfassung.");
    const QString fresh = QStringLiteral("A new summary.");

    std::vector<TranscriptDocument> documents;
    for (const auto &row : rows) {
        // One document per row, so the rows cannot see each other's stored summaries. The title
        // carries the row's name.
        TranscriptDocument document = transcript("en-US", {{"Anna", "We agreed on the plan."}});
        document.title = QString::fromLatin1(row.name);
        if (row.earlier) {
            document.upsertSummary(earlierSummary, SummaryStyle::shortBrief, 200, en);
            document.upsertSummary(earlierMinutes, SummaryStyle::meetingMinutes, std::nullopt, en);
            // A German short brief exists as well, so switching the language shows its stored
            // text, not an empty draft.
            document.upsertSummary(earlierGerman, SummaryStyle::shortBrief, 200, de);
        }
        documents.push_back(document);
    }
    AppModel &app = modelWith(documents);
    slotWindow = std::make_unique<QWidget>();
    slotWindow->resize(900, 700);
    slotWindow->show();
    SheetSlot *slot = slotOver(*slotWindow, app, SheetSlot::Kind::summary, availability());
    // Returns an empty string when the pair has no summary.
    const auto stored = [&](const QUuid &id, SummaryStyle style, const QString &language) {
        const std::optional<TranscriptSummary> summary = app.document(id)->existingSummary(style, language);
        return summary ? summary->text : QString();
    };

    for (std::size_t index = 0; index < std::size(rows); ++index) {
        const auto &row = rows[index];
        SCOPED_TRACE(row.name);
        const QUuid id = documents[index].id;
        // The language row leaves the output language at German, so the setting is reset to
        // "transcript" before each row.
        QSettings().setValue(QLatin1String(SummarySheetModel::outputLanguageKey), QStringLiteral("transcript"));
        // The style row leaves minutes selected, and the factory reads this selection when it
        // builds the sheet.
        app.setSelectedSummaryStyle(SummaryStyle::shortBrief);
        app.setSelection(id);
        // A fresh held run per row. The responder is replaced here before the Create click, so
        // each row's run is the one the test releases.
        HeldSummaryRun run;
        systemModel->setResponder(run.responder());
        app.setSummaryPresented(true);
        QDialog *dialog = slot->sheet();
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->findChild<QPushButton *>("createButton"), Qt::LeftButton);
        // The move happens only after the responder has started, so it always falls during the
        // run.
        ASSERT_TRUE(waitUntil([&] { return run.runs > 0; }));

        switch (row.move) {
        case Move::style:
            QTest::mouseClick(dialog->findChild<QPushButton *>("meetingMinutesStyleButton"), Qt::LeftButton);
            break;
        case Move::language: {
            auto *language = dialog->findChild<QComboBox *>("outputLanguagePicker");
            // The picker's items carry language codes as data, so German is found by "de".
            const int german = language->findData(de);
            language->setCurrentIndex(german);
            // Emitted by hand, since setCurrentIndex alone does not send activated.
            emit language->activated(german);
            break;
        }
        case Move::reopen:
            QTest::mouseClick(dialog->findChild<QPushButton *>("closeButton"), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return slot->sheet() == nullptr; }));
            app.setSummaryPresented(true);
            // A new dialog is built for the reopened sheet, so the variable now points at it.
            dialog = slot->sheet();
            ASSERT_NE(dialog, nullptr);
            break;
        }
        // Taken from the current dialog, which for reopen is the new sheet.
        auto *editor = dialog->findChild<QPlainTextEdit *>("draftEditor");

        run.released = true;
        // Once the thread has exited, everything it posted to the GUI thread is already queued.
        // sendPostedEvents then delivers all of it before the checks.
        ASSERT_TRUE(waitUntil([&] { return run.roadHasEnded(); }));
        QCoreApplication::sendPostedEvents();
        ASSERT_FALSE(app.summaryService().isGenerating());
        // Whatever the move was, the result is stored under the short brief and "en", the pair it
        // was requested for.
        EXPECT_EQ(stored(id, SummaryStyle::shortBrief, en), fresh) << "the run stored its text under its own pair";

        // The sheet shows the pair it shows, with that pair's own text.
        switch (row.move) {
        case Move::style:
            EXPECT_TRUE(dialog->findChild<QPushButton *>("meetingMinutesStyleButton")->isChecked());
            // The sheet shows the minutes' earlier text, not the late result.
            EXPECT_EQ(editor->toPlainText(), earlierMinutes);
            EXPECT_EQ(stored(id, SummaryStyle::meetingMinutes, en), earlierMinutes);
            // Back to the run's style: its new text is there.
            QTest::mouseClick(dialog->findChild<QPushButton *>("summaryStyleButton"), Qt::LeftButton);
            break;
        case Move::language: {
            auto *language = dialog->findChild<QComboBox *>("outputLanguagePicker");
            EXPECT_EQ(language->currentData().toString(), de);
            EXPECT_EQ(editor->toPlainText(), earlierGerman);
            EXPECT_EQ(stored(id, SummaryStyle::shortBrief, de), earlierGerman);
            const int transcriptLanguage = language->findData(QStringLiteral("transcript"));
            // Returning to the transcript language brings back the pair of the run.
            language->setCurrentIndex(transcriptLanguage);
            emit language->activated(transcriptLanguage);
            break;
        }
        // The reopened sheet already shows the stored result, so no switch is needed.
        case Move::reopen: break;
        }
        EXPECT_EQ(editor->toPlainText(), fresh) << "the run's own pair shows its new text";
        EXPECT_TRUE(shown(editor, *dialog));
        EXPECT_EQ(dialog->findChild<QPushButton *>("createButton")->text(), "Create Again");

        // A word typed into it and Close keep the new text with the word.
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, " Word.");
        // Close stores the typed word on top of the late result.
        QTest::mouseClick(dialog->findChild<QPushButton *>("closeButton"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return slot->sheet() == nullptr; }));
        EXPECT_EQ(stored(id, SummaryStyle::shortBrief, en), fresh + QStringLiteral(" Word."));
        if (row.earlier) {
            // The other pairs keep their earlier texts.
            EXPECT_EQ(stored(id, SummaryStyle::meetingMinutes, en), earlierMinutes);
            EXPECT_EQ(stored(id, SummaryStyle::shortBrief, de), earlierGerman);
        }
    }
}

TEST_F(SheetViewTest, SaveNewNamesTheClipAndOffersItToEverySpeaker) {
    AppModel &app = modelWith({talk});
    neural->installed = true;
    SpeechAudioExportSheet sheet(app, talk.id);
    // The neural engine is installed and selected before the sheet is shown, so its voice-sample
    // pickers and buttons are built.
    sheet.sheetModel().setSelectedEngine(SpeechSynthesisEngine::chatterbox);
    sheet.show();

    // The dialog is answered with its field emptied: the suggestion is the name.
    chooser->answers.push_back(makeAudio("clip-anna.wav"));
    // A zero-delay timer fires inside the modal loop that saveVoiceSample starts, while the naming
    // dialog is the active modal widget.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<VoiceSampleNameDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->field()->text(), "Anna");
        // A name of only blanks falls back to the suggested name, "Anna".
        dialog->field()->setText("   ");
        dialog->accept();
    });
    // saveVoiceSample blocks in its dialogs until the timer callback answers them.
    sheet.saveVoiceSample("Anna");
    EXPECT_EQ(chooser->opened.back().title, "Save Voice Sample for Anna");
    ASSERT_EQ(voiceSamples->samples().size(), 1);
    EXPECT_EQ(voiceSamples->samples().front().name, "Anna");
    for (QComboBox *picker : sheet.findChildren<QComboBox *>("voiceSamplePicker"))
        EXPECT_EQ(picker->count(), 2) << "the new sample is offered to every speaker";
    EXPECT_EQ(sheet.findChildren<QComboBox *>("voiceSamplePicker").front()->currentText(), "Anna");

    // A cancelled name question imports nothing.
    chooser->answers.push_back(makeAudio("other.wav"));
    // Rejecting the naming dialog ends the save without importing the clip.
    QTimer::singleShot(0, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    sheet.saveVoiceSample("Speaker 1");
    EXPECT_EQ(voiceSamples->samples().size(), 1);
    // chosenName trims the typed name and prefers it over the suggestion when anything is left.
    EXPECT_EQ(VoiceSampleNameDialog::chosenName(" Maria ", "Speaker 1"), "Maria");

    // A clip that cannot be read: the alert says so, with the library's reason as plain text.
    chooser->answers.push_back(QString::fromStdString((folder / "<b>gone</b>.wav").string()));
    QStringList alertTexts;
    QTimer::singleShot(0, [&] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->accept();
        // The nested timer runs after the naming dialog was accepted, when the failure alert has
        // become the modal widget.
        QTimer::singleShot(0, [&] {
            auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(alert, nullptr);
            for (QLabel *label : alert->findChildren<QLabel *>())
                if (!label->text().isEmpty()) {
                    alertTexts << label->text();
                    // Each label showing text must use plain text, so markup in a path or a
                    // library message is shown literally.
                    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
                }
            alert->accept();
        });
    });
    sheet.saveVoiceSample("Speaker 1");
    ASSERT_FALSE(alertTexts.isEmpty());
    EXPECT_EQ(alertTexts.front(), "The voice sample could not be saved");
    // The path's tags appear as characters in the alert.
    EXPECT_TRUE(alertTexts.join(' ').contains("<b>gone</b>.wav")) << alertTexts.join(' ').toStdString();
    EXPECT_EQ(voiceSamples->samples().size(), 1);
}

// The sheets' pickers take the wheel only once the user has focused them: a turn of it over one
// scrolls the form it is in, if any, and changes nothing.
TEST_F(SheetViewTest, TheWheelOverASheetsPickerNotFocusedChangesNothing) {
    // Enough speakers for the speech sheet's form to scroll.
    std::vector<std::pair<QString, QString>> lines;
    // Ten speakers give ten voice rows, more than the speech form can show without scrolling.
    for (const char *speaker : {"Anna", "Bo", "Cleo", "Dan", "Eva", "Finn", "Greta", "Hugo", "Ines", "Jon"})
        lines.push_back({QString::fromLatin1(speaker), QStringLiteral("A few words.")});
    const TranscriptDocument meeting = transcript("en-US", lines);
    AppModel &app = modelWith({meeting});
    app.setSelection(meeting.id);
    QWidget window;
    window.resize(900, 700);
    window.show();

    SheetSlot *summary = slotOver(window, app, SheetSlot::Kind::summary, availability());
    app.setSummaryPresented(true);
    ASSERT_NE(summary->sheet(), nullptr);
    QDialog &summarySheet = *summary->sheet();
    SummarySheetModel &summaryModel = summarySheet.findChild<SummarySheet *>()->sheetModel();
    // The current target length is recorded so the wheel's effect on it can be measured.
    const int length = summaryModel.targetWordCount();
    turnWheel(*child<QSpinBox>(summarySheet, "wordCountField"), 1);
    EXPECT_EQ(summaryModel.targetWordCount(), length);
    turnWheel(*child<QComboBox>(summarySheet, "outputLanguagePicker"), -1);
    // "transcript" is the language selection the sheet starts with here, and the wheel left it
    // unchanged.
    EXPECT_EQ(summaryModel.outputLanguageSelection(), "transcript");
    summarySheet.reject();
    ASSERT_TRUE(waitUntil([&] { return summary->sheet() == nullptr; }));

    SheetSlot *speech = slotOver(window, app, SheetSlot::Kind::speechAudioExport, availability());
    app.setSpeechAudioExportPresented(true);
    ASSERT_NE(speech->sheet(), nullptr);
    QDialog &speechSheet = *speech->sheet();
    SpeechAudioExportSheetModel &speechModel = speechSheet.findChild<SpeechAudioExportSheet *>()->sheetModel();
    auto *form = child<QScrollArea>(speechSheet, "speechForm");
    QScrollBar *scroll = form->verticalScrollBar();
    const QString voice = speechModel.appleVoice("Anna");
    const float rate = speechModel.speechRate();
    // The scroll range is computed during layout, so events are processed before its maximum is
    // read.
    QApplication::processEvents();
    ASSERT_GT(scroll->maximum(), 0) << "the form is longer than the sheet";
    for (QWidget *picker : {static_cast<QWidget *>(speechSheet.findChildren<QComboBox *>("systemVoicePicker").front()),
                            static_cast<QWidget *>(child<QSlider>(speechSheet, "speechRateSlider"))}) {
        SCOPED_TRACE(picker->objectName().toStdString());
        // The picker is scrolled into view so the wheel event is delivered over it.
        form->ensureWidgetVisible(picker);
        const int at = scroll->value();
        // -1 is used while the bar is below its maximum and +1 at the maximum. Either way the form
        // has room to move, and the check can expect a change.
        turnWheel(*picker, at < scroll->maximum() ? -1 : 1);
        EXPECT_NE(scroll->value(), at) << "the form moved";
        // The form scrolled, but the voice and the rate did not change.
        EXPECT_EQ(speechModel.appleVoice("Anna"), voice);
        EXPECT_EQ(speechModel.speechRate(), rate);
    }
}

namespace {

/// The sheets with the application's own file panels, answered as a user answers them.
class SheetWithFilePanelsTest : public SheetViewTest {
protected:
    // Replaces the fixture's file chooser with the application's dialog-based one, so real
    // QFileDialog panels are shown and have to be answered.
    void adjustServices(AppServices &services) override { services.fileChooser = std::make_shared<DialogFileChooser>(); }

    /// Types `path` into the open panel and accepts it, as the file list may still be loading.
    static void choose(QFileDialog &panel, const QString &path) {
        // Sets the name field directly instead of picking from the list.
        panel.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
        static_cast<QDialog &>(panel).accept();
    }
};

} // namespace

// The speech sheet's export may end while the sheet runs a dialog of its own for "Save New…": the
// sheet closes once the dialog is answered, and the answer is still taken.
TEST_F(SheetWithFilePanelsTest, AnExportEndingUnderTheSheetsOwnDialogClosesTheSheetAfterIt) {
    AppModel &app = modelWith({talk});
    app.setSelection(talk.id);
    neural->installed = true;
    QWidget window;
    window.resize(900, 700);
    window.show();
    SheetSlot *slot = slotOver(window, app, SheetSlot::Kind::speechAudioExport, availability());

    // The export is ended either under the save-new file panel or under the naming question that
    // follows it.
    enum class Dialog { filePanel, namingQuestion };
    const struct {
        const char *name;
        Dialog endsUnder;
        const char *sample;
    } rows[] = {{"the file panel", Dialog::filePanel, "Anna at the desk"},
                {"the naming question", Dialog::namingQuestion, "Anna on the phone"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        app.setSpeechAudioExportPresented(true);
        QDialog *sheet = slot->sheet();
        ASSERT_NE(sheet, nullptr);
        sheet->findChild<QAbstractButton *>("chatterboxEngineOption")->click();

        // Chatterbox speaks until the test lets it end.
        neural->releaseExport = false;
        const QString spoken = QString::fromStdString((folder / (std::string(row.name) + ".m4a")).string());
        // The first panel is the save question of Create M4A. Handlers are queued in the order the
        // modals appear.
        answerNextModal<QFileDialog>([&](QFileDialog &panel) { choose(panel, spoken); });
        QTest::mouseClick(sheet->findChild<QPushButton *>("createButton"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return shown(sheet->findChild<QWidget *>("cancelButton"), *sheet); }));

        // The export ends, and asks for the sheet to close, while the dialog waits for its answer.
        bool endedUnderDialog = false;
        // Releases the export while `dialog` is open and waits for the presented flag to drop. The
        // QPointer tells whether the dialog survived. Pending deferred deletes are flushed first,
        // so a deleteLater of the dialog or sheet would take effect before the check.
        const auto endExportUnder = [&](QDialog &dialog) {
            const QPointer<QDialog> open(&dialog);
            neural->releaseExport = true;
            endedUnderDialog = waitUntil([&] { return !app.isSpeechAudioExportPresented(); });
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            EXPECT_TRUE(open) << "the dialog is still open";
            EXPECT_NE(slot->sheet(), nullptr) << "the sheet waits for the dialog";
            // When the dialog was destroyed, the handler returns without answering it, and the
            // remaining checks fail.
            return !open.isNull();
        };
        const QString clip = makeAudio(std::string(row.name) + ".wav");
        // The second file panel is the clip chooser of "Save New…".
        answerNextModal<QFileDialog>([&](QFileDialog &panel) {
            if (row.endsUnder == Dialog::filePanel && !endExportUnder(panel))
                return;
            choose(panel, clip);
        });
        answerNextModal<VoiceSampleNameDialog>([&](VoiceSampleNameDialog &question) {
            if (row.endsUnder == Dialog::namingQuestion && !endExportUnder(question))
                return;
            question.field()->setText(QString::fromLatin1(row.sample));
            // The dialog's own Save button is clicked, so the answer goes through its real accept
            // path.
            QTest::mouseClick(question.findChild<QPushButton *>("saveButton"), Qt::LeftButton);
        });
        // The first row's Save New button carries its speaker as a property, and that speaker is
        // Anna.
        QPushButton *saveNew = sheet->findChildren<QPushButton *>("saveNewSampleButton").front();
        ASSERT_EQ(saveNew->property("speaker").toString(), "Anna");
        // The click runs the queued handlers in turn: file panel, then naming question.
        QTest::mouseClick(saveNew, Qt::LeftButton);

        EXPECT_TRUE(endedUnderDialog);
        // The sheet goes away only after the dialog chain ends.
        ASSERT_TRUE(waitUntil([&] { return slot->sheet() == nullptr; })) << "the sheet closes after the dialog";
        const QList<SavedVoiceSample> samples = voiceSamples->samples();
        // The sample named in this row is saved even though the export ended while its dialog was
        // open.
        EXPECT_TRUE(std::any_of(samples.begin(), samples.end(),
                                [&](const SavedVoiceSample &sample) { return sample.name == row.sample; }))
            << "the sample is saved";
        EXPECT_FALSE(app.isSpeechAudioExportPresented());
    }
}

namespace {

/// The speech sheet over the real audio export service: espeak-ng's voices, real M4A files.
class SpeechSheetBesideAudioExportTest : public SheetViewTest {
protected:
    void adjustServices(AppServices &services) override {
        // A real audio export service with no injected collaborators. It writes its intermediate
        // files under the test folder's "tmp".
        services.audioExport =
            std::make_shared<AudioExportService>(nullptr, nullptr, QString::fromStdString((folder / "tmp").string()));
    }

    static double secondsOf(const std::filesystem::path &media) {
        // ffprobe reports the container's duration as a string, so it is parsed with stod.
        return std::stod(testsupport::MediaTools::probe(media)["format"]["duration"].get<std::string>());
    }
};

} // namespace

// The audio service writes one file at a time, whichever export starts first: the other one is
// refused with a sentence naming the running one, and the sheet's busy state is its own export's.
TEST_F(SpeechSheetBesideAudioExportTest, TheSheetWaitsForTheOriginalAudioAndTheMenuForTheSpokenText) {
    // The written M4A files are inspected with ffprobe.
    QUILLON_REQUIRE_TOOL("ffprobe");
    std::vector<std::pair<QString, QString>> lines;
    // Thirty long lines, alternating between two speakers, make the spoken export run long enough
    // to still be busy when the second export is asked for, and give more than 30 seconds of
    // speech.
    for (int index = 0; index < 30; ++index)
        lines.push_back({index % 2 == 0 ? "Anna" : "Bo",
                         "We went through the plan for the spring once more, point by point, and agreed on who "
                         "does what before the end of the month."});
    TranscriptDocument lecture = transcript("en-US", lines);
    const auto recording = folder / "input" / "lecture.wav";
    std::filesystem::create_directories(recording.parent_path());
    // The recording that the original-audio export converts. The resulting M4A is later expected
    // to last about 120 seconds.
    testsupport::WavFile::write(recording, testsupport::WavFile::sine(300, 120, 48000), 48000);
    lecture.sourceURL = QUrl::fromLocalFile(QString::fromStdString(recording.string()));
    AppModel &app = modelWith({lecture});
    app.setSelection(lecture.id);
    AudioExportService &service = app.audioExportService();
    // Counts refusals, which the model reports through exportFailed with the refusal sentence as
    // the first argument.
    QSignalSpy refusals(&app, &AppModel::exportFailed);
    QWidget window;
    window.resize(900, 700);
    window.show();
    SheetSlot *slot = slotOver(window, app, SheetSlot::Kind::speechAudioExport, availability());

    // The original audio first ("Original Audio as M4A…" in the Export menu). The sheet opened
    // meanwhile is not busy with it, and its "Create M4A…" waits, saying why.
    const auto original = folder / "lecture – original.m4a";
    chooser->answers.push_back(QString::fromStdString(original.string()));
    app.exportOriginalAudio();
    // The service must be busy before the sheet opens, or the sheet would not see a running
    // export.
    ASSERT_TRUE(waitUntil([&] { return service.isExporting(); }));
    app.setSpeechAudioExportPresented(true);
    QDialog *sheet = slot->sheet();
    ASSERT_NE(sheet, nullptr);
    auto *create = child<QPushButton>(*sheet, "createButton");
    // The sheet is not busy with the other export, so Close shows and Cancel and the progress bar
    // do not, but Create is disabled.
    EXPECT_FALSE(create->isEnabled());
    auto *note = child<IconTextLabel>(*sheet, "runningExportNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(shown(note, *sheet));
    EXPECT_EQ(note->text(),
              "The original audio is still being exported as M4A. Start the next audio export when it has finished.");
    EXPECT_TRUE(shown(child(*sheet, "closeButton"), *sheet));
    EXPECT_FALSE(shown(child(*sheet, "cancelButton"), *sheet));
    EXPECT_FALSE(shown(child(*sheet, "exportProgress"), *sheet));
    QTest::mouseClick(create, Qt::LeftButton);
    pressReturn(*sheet);
    QCoreApplication::processEvents();
    // The only saved-file question so far is the original audio's.
    EXPECT_EQ(chooser->saved.size(), 1u) << "neither the click nor Return asked for a spoken file";
    // Waits up to two minutes for the conversion to finish. After that the sheet's Create is
    // enabled again and its note is hidden.
    ASSERT_TRUE(waitUntil([&] { return !service.isExporting(); }, std::chrono::minutes(2)));
    EXPECT_TRUE(create->isEnabled());
    EXPECT_FALSE(shown(note, *sheet));
    EXPECT_EQ(app.status(), AppStatus::idle());
    // The original audio was written as AAC.
    EXPECT_EQ(testsupport::MediaTools::probe(original)["streams"][0]["codec_name"], "aac");
    EXPECT_NEAR(secondsOf(original), 120, 0.5);

    // The spoken text first. The sheet is busy with its own export until its file is written;
    // the original audio asked for meanwhile is refused. (The sheet is modal to the window, so
    // the menu's command is called as the menu would call it.)
    const auto spoken = folder / "lecture – synthesized speech.m4a";
    chooser->answers.push_back(QString::fromStdString(spoken.string()));
    // With no export running, Create asks for a path and starts the sheet's own export.
    QTest::mouseClick(create, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown(child(*sheet, "cancelButton"), *sheet); }));
    EXPECT_TRUE(shown(child(*sheet, "exportProgress"), *sheet));
    EXPECT_FALSE(create->isEnabled());
    EXPECT_FALSE(shown(note, *sheet));
    const auto again = folder / "again – original.m4a";
    chooser->answers.push_back(QString::fromStdString(again.string()));
    // This is called on the model directly, as the menu command would call it, since the modal
    // sheet blocks the window's menu.
    app.exportOriginalAudio();
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals[0][0].toString(), "The corrected text is still being spoken into an M4A file. Start the next "
                                         "audio export when it has finished.");
    // Two saved questions, the original's and the spoken one's. The refused export asked for none.
    EXPECT_EQ(chooser->saved.size(), 2u) << "the refused export asked for no file";
    EXPECT_EQ(app.status(), AppStatus::preparing("Creating spoken audio from the corrected text…"));
    EXPECT_TRUE(shown(child(*sheet, "cancelButton"), *sheet)) << "the sheet still shows its own export";
    // The sheet closes by itself once its file is written. The wait allows up to three minutes.
    ASSERT_TRUE(waitUntil([&] { return slot->sheet() == nullptr; }, std::chrono::minutes(3)))
        << "the sheet closes once its file is written";
    EXPECT_EQ(app.status(), AppStatus::idle());
    EXPECT_EQ(testsupport::MediaTools::probe(spoken)["streams"][0]["codec_name"], "aac");
    // More than 30 seconds means the thirty long lines were all voiced.
    EXPECT_GT(secondsOf(spoken), 30.0) << "every line was spoken";
    // The refused export never wrote its file.
    EXPECT_FALSE(std::filesystem::exists(again));
}
