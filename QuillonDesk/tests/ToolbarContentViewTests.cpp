// The toolbar: the engine, Whisper model and language pickers, the busy spinner with Cancel, and
// the enabled rules and tooltip of the AI and export items.
#include "EventLoopWaiting.h"
#include "ViewFixture.h"

#include "QuillonDesk/AI/LocalLanguageModelDescriptor.h"
#include "QuillonDesk/Services/WhisperService.h"
#include "QuillonDesk/Views/SettingsWindow.h"
#include "QuillonDesk/Views/ToolbarContentView.h"
#include "QuillonDesk/Views/SymbolIcon.h"
#include "platform/archive/StagedInstallation.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>

#include <fstream>

using namespace quillon;
using namespace quillon::tests;
namespace fs = std::filesystem;

namespace {

/// Lets the window take in what the model and its services announced. The toolbar gathers the
/// changes and applies them once the event loop runs; it is never brought up to date by hand here,
/// so a change it does not listen for leaves it as it was.
void applyAnnouncedChanges() {
    // Delivers the toolbar's queued change notifications first, then runs any other pending
    // events.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A separator with no text reads as "-", so a whole menu can be compared as one string list.
QStringList entryTexts(QMenu *menu) {
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->text().isEmpty() && action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Each busy case must disable the engine, language and summary controls, keep export enabled, and
// show the spinner and Cancel.
TEST_F(ViewTest, BusyWorkDisablesThePickersAndAIItemsAndShowsTheSpinnerWithCancel) {
    window();
    show({documentStartingAt("Talk", {0, 3})});
    auto *engine = find<QComboBox>("enginePicker");
    auto *language = find<QComboBox>("languagePicker");
    auto *summarize = find<QToolButton>("summarizeMenu");
    auto *exportMenu = find<QToolButton>("exportMenu");
    auto *spinner = find<QWidget>("busyIndicator");
    auto *cancel = find<QPushButton>("cancelButton");

    // A live recording keeps the toolbar busy also when another road has ended on idle since.
    struct Case {
        AppStatus status;
        bool recording;
    };
    // The idle case with a recording set shows that the live document alone keeps the toolbar
    // busy.
    for (const Case &item : {Case{AppStatus::recording(), true}, Case{AppStatus::recordingWithoutPreview(), true},
                             Case{AppStatus::idle(), true}, Case{AppStatus::transcribing(0.2), false},
                             Case{AppStatus::preparing("Copying…"), false}}) {
        const AppStatus &status = item.status;
        model().setStatus(status);
        // A null QUuid means no live recording.
        model().setLiveDocumentID(item.recording ? QUuid::createUuid() : QUuid());
        applyAnnouncedChanges();
        EXPECT_FALSE(engine->isEnabled()) << describe(status).toStdString() << " " << item.recording;
        EXPECT_FALSE(language->isEnabled());
        EXPECT_FALSE(summarize->isEnabled());
        EXPECT_TRUE(exportMenu->isEnabled()) << "export stays available while busy";
        EXPECT_TRUE(spinner->isVisible());
        EXPECT_TRUE(cancel->isVisible());
    }
    // Cancel sets the status to idle at once, but the widgets only update once the event loop
    // runs, hence the wait.
    cancel->click();
    EXPECT_EQ(model().status(), AppStatus::idle());
    ASSERT_TRUE(waitUntil([&] { return !cancel->isVisible(); }));
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_TRUE(engine->isEnabled());
    EXPECT_TRUE(summarize->isEnabled());

    // A failed status counts as not busy: no spinner, and the pickers are enabled.
    model().setStatus(AppStatus::failed("x"));
    applyAnnouncedChanges();
    EXPECT_FALSE(spinner->isVisible()) << "a failure is not busy";
    EXPECT_TRUE(engine->isEnabled());
    model().setStatus(AppStatus::idle());
}

TEST_F(ViewTest, TheWhisperMenuAppearsForWhisperAndTellsWhetherTheSelectedModelIsOnDisk) {
    window();
    auto *toolbar = find<ToolbarContentView>("toolbarContent");
    auto *engine = find<QComboBox>("enginePicker");
    auto *whisperMenu = find<QToolButton>("whisperModelMenu");
    // Whisper is at index 1, which the selection below relies on.
    EXPECT_EQ(engine->itemText(0), "System Speech");
    EXPECT_EQ(engine->itemText(1), "Whisper");
    EXPECT_EQ(engine->maximumWidth(), 155);
    EXPECT_EQ(find<QComboBox>("languagePicker")->maximumWidth(), 190);
    EXPECT_FALSE(whisperMenu->isVisible());

    // setCurrentIndex does not emit activated, so the test emits it as a user's choice would.
    engine->setCurrentIndex(1);
    emit engine->activated(1);
    EXPECT_EQ(model().transcriptionEngine(), TranscriptionEngine::whisper);
    // The choice is written to QSettings as "Whisper" under "transcription.engine".
    EXPECT_EQ(QSettings().value("transcription.engine").toString(), "Whisper");
    applyAnnouncedChanges();
    EXPECT_TRUE(whisperMenu->isVisible());

    // Nothing installed: the selected (default) model must be downloaded first.
    EXPECT_EQ(whisperMenu->text(), "Large v3 Turbo");
    EXPECT_EQ(SymbolIcon::of(whisperMenu), "exclamationmark.triangle");
    EXPECT_EQ(whisperMenu->toolTip(), "The model must be downloaded");
    const QStringList entries = entryTexts(whisperMenu->menu());
    // Eight model entries, then a separator and "Manage Models…".
    ASSERT_EQ(entries.size(), 8 + 2);
    EXPECT_EQ(entries.first(), "Tiny – not downloaded");
    EXPECT_EQ(entries.mid(8), (QStringList{"-", "Manage Models…"}));

    // Choosing a model that is not downloaded is allowed; nothing is downloaded.
    QAction *tiny = whisperMenu->menu()->findChild<QAction *>("whisperModel:tiny");
    ASSERT_NE(tiny, nullptr);
    tiny->trigger();
    EXPECT_EQ(model().whisperService().selectedModelID(), "tiny");
    applyAnnouncedChanges();
    EXPECT_EQ(whisperMenu->text(), "Tiny");

    // An id that is not offered reads as the recommended model.
    model().whisperService().setSelectedModelID("retired-model");
    applyAnnouncedChanges();
    EXPECT_EQ(whisperMenu->text(), "Large v3 Turbo");

    // "Manage Models…" emits settingsRequested once, and the window then shows its settings.
    QSignalSpy settings(toolbar, &ToolbarContentView::settingsRequested);
    whisperMenu->menu()->findChild<QAction *>("manageModels")->trigger();
    EXPECT_EQ(settings.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return window().settingsWindow()->isVisible(); }));
}

TEST_F(ViewTest, ALanguageIsListedUnderItsEnglishNameInTheOrderOfItsOwnName) {
    window();
    auto *language = find<QComboBox>("languagePicker");
    // The fixture's recognizer offers en-US and sv-SE; "English…" sorts before "svenska…".
    ASSERT_EQ(language->count(), 2);
    EXPECT_EQ(language->itemText(0), "English (United States)");
    EXPECT_EQ(language->itemText(1), "Swedish (Sweden)");
    EXPECT_EQ(language->currentText(), "Swedish (Sweden)");
    // Activating the first row selects en-US in the model.
    emit language->activated(0);
    EXPECT_EQ(model().selectedLanguageCode(), "en-US");
}

TEST_F(ViewTest, TheProofreadingTooltipNamesTheEngineWhenReadyAndWhyNotOtherwise) {
    // Set before window() so the toolbar sees the system model as available from the start.
    systemModelAvailability = LocalAIAvailability::available;
    window();
    auto *proofreading = find<QToolButton>("proofreadingButton");
    auto *summarize = find<QToolButton>("summarizeMenu");
    show({documentStartingAt("Talk", {0})});

    const auto tip = [&] {
        applyAnnouncedChanges();
        // plainToolTip holds the text without markup, while toolTip may carry HTML entities, as
        // the check further down allows.
        return proofreading->property("plainToolTip").toString();
    };
    EXPECT_EQ(tip(), "Let the system language model suggest spelling corrections");
    EXPECT_TRUE(proofreading->isEnabled());

    // With no model files on disk, the downloaded engine disables proofreading and shows the local
    // model's status text.
    model().setAITextEngine(AITextEngine::downloaded);
    const LocalLanguageModelDescriptor chosen = localModel->selectedModel();
    EXPECT_EQ(tip(), localModel->statusText());
    EXPECT_FALSE(proofreading->isEnabled());

    // Installed: a model file in its folder and an executable llama-cli in the runtime, announced
    // as a finished download announces it.
    fs::create_directories(localModel->modelDirectory(chosen));
    std::ofstream(localModel->modelDirectory(chosen) / chosen.filename.toStdString()) << "GGUF";
    fs::create_directories(localModel->runtimeDirectory());
    const fs::path cli = localModel->runtimeDirectory() / "llama-cli";
    std::ofstream(cli) << "#!/bin/sh\n";
    fs::permissions(cli, fs::perms::owner_all);
    platform::archive::StagedInstallation::markComplete(localModel->runtimeDirectory());
    emit localModel->installedModelsChanged();
    // When ready, the tooltip names the chosen model's title and the runtime.
    EXPECT_EQ(tip(), "Let " + chosen.title + " · llama.cpp suggest spelling corrections");
    EXPECT_TRUE(proofreading->isEnabled());
    EXPECT_TRUE(proofreading->toolTip().contains("&middot;") || proofreading->toolTip().contains("·"));

    // Busy work disables proofreading even when the engine is ready.
    model().setStatus(AppStatus::transcribing());
    applyAnnouncedChanges();
    EXPECT_FALSE(proofreading->isEnabled());
    model().setStatus(AppStatus::idle());

    // The system language model, where this computer has none.
    systemModelAvailability = LocalAIAvailability::deviceNotEligible;
    model().setAITextEngine(AITextEngine::apple);
    EXPECT_EQ(tip(), "This computer has no system language model. Choose Downloaded local model in Settings > General.");
    EXPECT_FALSE(proofreading->isEnabled());
    // Summarize stays enabled when the system model is missing.
    EXPECT_TRUE(summarize->isEnabled()) << "summaries do not wait for the language model";
}

TEST_F(ViewTest, TheExportMenuFollowsTheSelectionItsSegmentsAndItsMediaFile) {
    window();
    auto *exportMenu = find<QToolButton>("exportMenu");
    EXPECT_FALSE(exportMenu->isEnabled()) << "nothing selected";

    // A document with no segments but an existing media file.
    TranscriptDocument empty = documentStartingAt("Empty", {});
    empty.sourceURL = mediaFile("empty.wav");
    show({empty});
    applyAnnouncedChanges();
    QMenu *menu = exportMenu->menu();
    EXPECT_TRUE(exportMenu->isEnabled());
    EXPECT_EQ(entryTexts(menu), (QStringList{"Transcript", "Format", "Export Text…", "Copy All Text", "Audio",
                                             "Original Audio as M4A…", "Corrected Text as Speech…"}));
    EXPECT_TRUE(menu->findChild<QAction *>("exportText")->isEnabled());
    EXPECT_TRUE(menu->findChild<QAction *>("copyAllText")->isEnabled());
    EXPECT_TRUE(menu->findChild<QAction *>("exportOriginalAudio")->isEnabled());
    // Speech export needs segments, and so do summaries and proofreading.
    EXPECT_FALSE(menu->findChild<QAction *>("exportSpeechAudio")->isEnabled()) << "no segments to speak";
    EXPECT_FALSE(find<QToolButton>("summarizeMenu")->isEnabled());
    EXPECT_FALSE(find<QToolButton>("proofreadingButton")->isEnabled());

    // With the file deleted, opening the menu rechecks it and disables original-audio export.
    fs::remove(empty.sourceURL->toLocalFile().toStdString());
    emit menu->aboutToShow();
    EXPECT_FALSE(menu->findChild<QAction *>("exportOriginalAudio")->isEnabled()) << "the media file is gone";

    // The format is a choice among the six, in their order; "Export Text…" opens the dialog.
    QMenu *formats = menu->findChild<QMenu *>("exportFormatMenu");
    EXPECT_EQ(entryTexts(formats), (QStringList{"Text", "RTF", "Word", "SRT", "WebVTT", "JSON"}));
    // Triggering a format sets the model's export format and checks that entry.
    formats->findChild<QAction *>("exportFormatWebVTT")->trigger();
    EXPECT_EQ(model().exportFormat(), ExportFormat::vtt);
    EXPECT_TRUE(formats->findChild<QAction *>("exportFormatWebVTT")->isChecked());
    // A nullopt answer cancels the save dialog, but the suggested name is still recorded.
    chooser->answers.push_back(std::nullopt);
    menu->findChild<QAction *>("exportText")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !model().isExportPresented(); }));
    ASSERT_EQ(chooser->saved.size(), 1u);
    // The suggested name is the document title plus the chosen format's extension.
    EXPECT_EQ(chooser->saved.front().suggestedName, "Empty.vtt");
}

TEST_F(ViewTest, SummarizeAndProofreadingOpenTheirSheetsForADocumentWithSegments) {
    window();
    systemModelAvailability = LocalAIAvailability::available;
    show({documentStartingAt("Talk", {0})});
    applyAnnouncedChanges();
    QMenu *summaries = find<QToolButton>("summarizeMenu")->menu();
    EXPECT_EQ(entryTexts(summaries), (QStringList{"Summary", "Meeting minutes"}));
    // Choosing a style from the menu sets it in the model and presents the summary sheet.
    summaries->findChild<QAction *>("summaryMeetingMinutes")->trigger();
    EXPECT_EQ(model().selectedSummaryStyle(), SummaryStyle::meetingMinutes);
    EXPECT_TRUE(model().isSummaryPresented());
    // The sheet is closed first so that proofreading's presentation is checked on its own.
    model().setSummaryPresented(false);
    find<QToolButton>("proofreadingButton")->click();
    EXPECT_TRUE(model().isProofreadingPresented());
    model().setProofreadingPresented(false);
}

} // namespace
