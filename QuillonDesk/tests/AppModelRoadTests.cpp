/*
 * Runs AppModel through its roads (file imports, live recordings, media reconnection and audio
 * exports) and checks the resulting documents, status, files on disk and store. Recognition,
 * extraction, speaker and export steps are scripted through hooks on the fixture's services. Each
 * test sets its hooks, gets the model from the fixture, starts work, and waits with waitUntil for
 * a task to end or a status to appear before asserting. Hooks run off the test thread and
 * coordinate with it through atomics and stop tokens, so a blocked step ends only when released or
 * when cancellation reaches its stop_token. StatusLog records every status the model passes
 * through, so tests can check short-lived states or the absence of any failure.
 */
#include "AppModelFixture.h"
#include "EventLoopWaiting.h"
#include "QStringPrinting.h"
#include "RoadTestSupport.h"

#include "QuillonDesk/App/RoadTask.h"
#include "QuillonDesk/Services/SpeechServiceError.h"

#include "VentrixCore/Core/Cancellation.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>

#include <fstream>

using namespace quillon;
using namespace quillon::tests;
namespace fs = std::filesystem;


// Two files go in one importFiles call and are handled one after the other. The recognizer sends a
// partial result and then a final one. Speaker identification is on, so its hook is expected to
// run once per file.
TEST_F(AppModelTest, ImportWithTheSystemRecognizerCopiesTranscribesLabelsAndEndsIdle) {
    speech->onTranscribe = [](const QString &, const SpeechService::UpdateHandler &update, std::stop_token) {
        // The first update is flagged false at 0.8 s and the second is flagged true at 1.8 s. The
        // duration check below expects the later value, 1.8.
        update(words({"Hello"}), 0.8, false);
        update(words({"Hello", "world."}), 1.8, true);
    };
    speakers->setIsEnabled(true);
    AppModel &app = model();
    StatusLog log(app);
    // This name has a space and an extension. The title check expects "first take", with the
    // extension dropped and the space kept. "second" covers a file with no extension.
    const QString first = makeAudio("first take.mp3");
    const QString second = makeAudio("second");
    app.importFiles({first, second});
    // waitUntil returns false if the predicate never holds. ASSERT_TRUE then stops the test
    // instead of checking a half-finished import.
    ASSERT_TRUE(waitUntil([&] { return app.currentTask()->hasEnded(); }));
    ASSERT_EQ(app.documents().size(), 2u);
    EXPECT_EQ(app.status(), AppStatus::idle());

    // documents() is newest first, so the file imported second is at the front and the first file
    // is at the back.
    const TranscriptDocument &newest = app.documents().front();
    const TranscriptDocument &older = app.documents().back();
    EXPECT_EQ(app.selection(), older.id) << "the file that starts the import is shown; the next leaves the user there";
    EXPECT_EQ(older.title, "first take");
    EXPECT_EQ(newest.title, "second");
    EXPECT_EQ(older.engineName, "Apple Speech");
    EXPECT_EQ(older.languageCode, "sv-SE");
    // Copies are named Import-<UUID><ext>, with the braces removed and the UUID in upper case. For
    // example, id {ab12…} with source "first take.mp3" gives "Import-AB12….mp3".
    EXPECT_EQ(QFileInfo(older.sourceURL->toLocalFile()).fileName(),
              "Import-" + older.id.toString(QUuid::WithoutBraces).toUpper() + ".mp3");
    EXPECT_EQ(QFileInfo(newest.sourceURL->toLocalFile()).fileName(),
              "Import-" + newest.id.toString(QUuid::WithoutBraces).toUpper())
        << "a file without an extension is copied without one";
    ASSERT_EQ(older.segments.size(), 2u);
    // One identification call per imported file gives the count of 2, and the second segment gets
    // the second speaker label.
    EXPECT_EQ(speakers->calls, 2);
    EXPECT_EQ(older.segments[1].speaker, "Speaker 2");
    EXPECT_TRUE(log.contains(AppStatus::preparing("Identifying speakers…")));
    EXPECT_DOUBLE_EQ(older.duration, 1.8);
    // File imports ask the recognizer to prefer on-device recognition. The live-finalization test
    // below expects this flag to be false instead.
    EXPECT_TRUE(speech->lastPreferOnDevice);
    // The import is already idle at this point. The preparing and transcribing states can only be
    // checked because StatusLog kept every status it saw.
    for (const auto &status : {AppStatus::preparing("Saving a local media copy…"), AppStatus::preparing("Reading audio file…"),
                               AppStatus::transcribing()})
        EXPECT_TRUE(log.contains(status)) << describe(status).toStdString();
    EXPECT_TRUE(fs::exists(first.toStdString())) << "the user's file is never touched";
    // The store is read only after shutdown, so the count of 2 checks what shutdown wrote.
    app.shutdown();
    EXPECT_EQ(storedDocuments().size(), 2u);
}

// The engine is chosen in QSettings before model() builds the app. The scripted engine then
// reports "fr", and the document must record it.
TEST_F(AppModelTest, ImportWithWhisperRecordsTheEngineUsedAndTheLanguageItReports) {
    QSettings().setValue("transcription.engine", "Whisper");
    whisper->setSelectedModelID("tiny");
    // The Whisper update passes a language code where the system recognizer passes a flag. The
    // reported code becomes the document's languageCode.
    whisper->onTranscribe = [](const QString &, const std::optional<QString> &language,
                               const WhisperService::StageHandler &stage, const WhisperService::UpdateHandler &update,
                               std::stop_token) {
        // setPreferAutomaticLanguage(true) below is why the language argument must arrive empty.
        EXPECT_EQ(language, std::nullopt) << "automatic language asks the engine to detect it";
        update(words({"Bonjour"}), 2.5, "fr");
        // A stage message arrives after the last update. The import is still expected to end idle.
        stage("Identifying speakers…");
    };
    AppModel &app = model();
    // The user picks another model the moment the transcription step has recorded the one to use.
    QObject::connect(&app, &AppModel::documentChanged, &app, [&](const QUuid &id) {
        if (app.status() == AppStatus::transcribing() && app.document(id)->modelIdentifier == "tiny")
            whisper->setSelectedModelID(QStringLiteral("base"));
    });
    app.setPreferAutomaticLanguage(true);
    app.importFiles({makeAudio("talk.wav")});
    // hasCurrentTask is tested first so that currentTask() is not dereferenced before a task
    // exists.
    ASSERT_TRUE(waitUntil([&] { return app.hasCurrentTask() && app.currentTask()->hasEnded(); }));
    const TranscriptDocument &document = app.documents().front();
    EXPECT_EQ(app.status(), AppStatus::idle());
    EXPECT_EQ(document.engineName, "Whisper");
    EXPECT_EQ(document.modelIdentifier, "tiny") << "the model selected when the transcription starts";
    EXPECT_EQ(whisper->lastModelID, "tiny") << "the model recorded is the one that transcribed";
    EXPECT_EQ(document.languageCode, "fr");
    EXPECT_DOUBLE_EQ(document.duration, 2.5);
    // With Whisper as the engine, the system recognizer must not be called at all.
    EXPECT_EQ(speech->transcribeCalls, 0);
}

// Two models are registered as installed so either can be selected. Switching to "base" in the
// middle of a recording must not change the model that finalizes it, or the model recorded on the
// document.
TEST_F(AppModelTest, ALiveWhisperFinalizationUsesAndRecordsTheModelChosenAtStart) {
    QJsonObject installed;
    // Each entry maps a model id to the folder holding its model.bin. The whole object is stored
    // as JSON under the installed-models settings key.
    for (const char *id : {"tiny", "base"})
        installed[id] = QString::fromStdString(
            folder.write("data/Quillon/WhisperModels/" + std::string(id) + "/model.bin", "weights").parent_path().string());
    QSettings().setValue(WhisperService::installedModelsKey, QJsonDocument(installed).toJson());
    QSettings().setValue("transcription.engine", "Whisper");
    // The service is created again after the settings are written, with its models folder under
    // the fixture's data path.
    whisper = std::make_shared<FakeWhisperService>(
        WhisperService::Environment{QString::fromStdString(dataPath("WhisperModels").string())});
    whisper->setSelectedModelID("tiny");
    whisper->onTranscribe = [](const QString &, const std::optional<QString> &, const WhisperService::StageHandler &,
                               const WhisperService::UpdateHandler &update,
                               std::stop_token) { update(words({"finalized"}), 2, "en"); };
    // Speakers are off, so finalization has no identification stage.
    speakers->setIsEnabled(false);
    AppModel &app = model();
    app.toggleLiveTranscription();
    ASSERT_TRUE(waitUntil([&] { return app.status() == AppStatus::recording(); }));
    const QUuid id = app.liveDocumentID();
    EXPECT_EQ(app.document(id)->modelIdentifier, "tiny");

    whisper->setSelectedModelID("base");
    // speech->recording is the file the live session hands back on stop. The test writes it under
    // tmp/rec just before stopping.
    speech->recording = QString::fromStdString(folder.write("tmp/rec/Quillon-Live-W.caf", "caf").string());
    app.toggleLiveTranscription();
    ASSERT_TRUE(waitUntil([&] { return !app.isStoppingLive(); }));
    // Posted events are delivered after the stop ends, so that status updates queued by the stop
    // arrive before the idle check.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(app.status(), AppStatus::idle()) << describe(app.status()).toStdString();
    EXPECT_EQ(whisper->lastModelID, "tiny") << "the model chosen at start transcribes";
    EXPECT_EQ(app.document(id)->engineName, "Whisper");
    EXPECT_EQ(app.document(id)->modelIdentifier, "tiny");
    EXPECT_EQ(app.document(id)->segments.front().text, "finalized");
}

// A source path that does not exist makes the copy step fail. The document is still created, with
// no source URL, and the failure text names the missing file.
TEST_F(AppModelTest, AFailedCopyLeavesAnEmptyDocumentAndTheFailureText) {
    AppModel &app = model();
    app.importFiles({QString::fromStdString((folder / "input" / "missing.mp3").string())});
    ASSERT_TRUE(waitUntil([&] { return app.hasCurrentTask() && app.currentTask()->hasEnded(); }));
    ASSERT_EQ(app.documents().size(), 1u);
    EXPECT_FALSE(app.documents().front().sourceURL.has_value());
    ASSERT_TRUE(app.status().isFailed());
    EXPECT_TRUE(app.status().message.contains("missing.mp3")) << app.status().message.toStdString();
}

// For a video, extractAudio writes an m4a to the output path it is given. The recognizer must get
// that same path. Afterwards the file and its folder must be gone, while the media copy stays.
TEST_F(AppModelTest, AVideoIsTranscribedFromAPrivateTemporaryM4AThatIsRemovedAfterwards) {
    QString extracted;
    extractAudio = [&](const QString &, const QString &output, std::stop_token) {
        extracted = output;
        std::ofstream(output.toStdString()) << "m4a";
    };
    QString transcribed;
    speech->onTranscribe = [&](const QString &path, const SpeechService::UpdateHandler &update, std::stop_token) {
        transcribed = path;
        // The extracted file must still exist while recognition reads it, so cleanup can only come
        // after transcription.
        EXPECT_TRUE(fs::exists(path.toStdString()));
        update(words({"Video"}), 1, true);
    };
    AppModel &app = model();
    StatusLog log(app);
    app.importFiles({makeAudio("clip.mp4")});
    ASSERT_TRUE(waitUntil([&] { return app.hasCurrentTask() && app.currentTask()->hasEnded(); }));
    EXPECT_EQ(app.documents().front().sourceKind, TranscriptDocument::SourceKind::video);
    EXPECT_TRUE(log.contains(AppStatus::preparing("Preparing the video's audio…")));
    EXPECT_EQ(transcribed, extracted);
    // The temporary file name is checked for a "Quillon-" prefix and an ".m4a" ending.
    EXPECT_TRUE(QFileInfo(extracted).fileName().startsWith("Quillon-"));
    EXPECT_TRUE(extracted.endsWith(".m4a"));
    EXPECT_FALSE(fs::exists(extracted.toStdString()));
    EXPECT_TRUE(fs::is_empty(folder / "tmp")) << "the private folder goes too";
    EXPECT_TRUE(fs::exists(app.documents().front().sourceURL->toLocalFile().toStdString()));
}

// Extraction throws the audioExtractionFailed case. The status shows that case's user text, tmp is
// emptied, and the media copy made before extraction stays with the document.
TEST_F(AppModelTest, AFailedExtractionRemovesItsTemporaryFile) {
    extractAudio = [](const QString &, const QString &, std::stop_token) {
        throw SpeechServiceError(SpeechServiceError::Case::audioExtractionFailed);
    };
    AppModel &app = model();
    app.importFiles({makeAudio("clip.mov")});
    ASSERT_TRUE(waitUntil([&] { return app.hasCurrentTask() && app.currentTask()->hasEnded(); }));
    EXPECT_EQ(app.status(), AppStatus::failed("The audio track could not be read from the video."));
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));
    EXPECT_TRUE(app.documents().front().sourceURL.has_value()) << "the media copy stays";
}

// One test covers two batches. The first checks that a file given mid-import joins the running
// task. The second checks that Cancel drops the file in progress, every waiting file, and a file
// added while the batch ran.
TEST_F(AppModelTest, FilesGivenWhileAnImportRunsJoinItsListAndCancelEndsTheWholeList) {
    std::atomic<int> waiting = 0;
    std::atomic<bool> release = false;
    // The first and the fourth recognition (the files named "slow…") wait until released or
    // stopped; the others finish at once.
    speech->onTranscribe = [&](const QString &, const SpeechService::UpdateHandler &update, std::stop_token stop) {
        // transcribeCalls already counts the current call when the hook reads it. The first call
        // sees 1, and the fourth is "slow again.wav".
        const int call = speech->transcribeCalls;
        // Each call first sends one partial segment. A call that is stopped keeps only that
        // segment, which the later "partial text stays" check relies on.
        update(words({"partial"}), 1, false);
        if (call == 1 || call == 4) {
            ++waiting;
            // The hook polls every 2 ms until the test sets release or a stop is requested. A stop
            // becomes a CancellationError.
            while (!release && !stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (stop.stop_requested())
                throw ventrix::CancellationError();
        }
        update(words({"partial", "and the rest."}), 2, true);
    };
    speakers->setIsEnabled(false);
    AppModel &app = model();
    StatusLog log(app);
    app.importFiles({makeAudio("slow.wav"), makeAudio("second.wav")});
    // waiting reaching 1 means slow.wav is blocked inside recognition, so the import is mid-run
    // when the next file arrives.
    ASSERT_TRUE(waitUntil([&] { return waiting == 1; }));
    const auto task = app.currentTask();
    app.importFiles({makeAudio("dropped meanwhile.wav")});
    EXPECT_EQ(app.currentTask(), task) << "the running import takes the file";
    release = true;
    ASSERT_TRUE(waitUntil([&] { return task->hasEnded(); }));
    // Queued document and status updates are delivered before the list is read.
    QCoreApplication::processEvents();
    std::vector<QString> titles;
    for (const auto &document : app.documents()) {
        titles.push_back(document.title);
        EXPECT_EQ(document.segments.size(), 2u) << document.title.toStdString() << " is transcribed to its end";
        EXPECT_DOUBLE_EQ(document.duration, 2);
    }
    // The list is newest first. "slow" started first, "second" followed, and the file dropped in
    // meanwhile went last, so it stands at the front.
    EXPECT_EQ(titles, (std::vector<QString>{"dropped meanwhile", "second", "slow"})) << "one after another, in order";
    EXPECT_EQ(app.status(), AppStatus::idle());
    for (const auto &status : log.seen)
        EXPECT_FALSE(status.isFailed()) << describe(status).toStdString();

    // The user's Cancel ends the file in progress and every file still waiting, also one given
    // while it ran; idle, never failed, and the partial text stays.
    release = false;
    // Call numbering continues from 4 here, so "slow again.wav" is the blocking fourth call.
    // "never.wav" and the file added next must not start.
    app.importFiles({makeAudio("slow again.wav"), makeAudio("never.wav")});
    ASSERT_TRUE(waitUntil([&] { return waiting == 2; }));
    const auto cancelled = app.currentTask();
    app.importFiles({makeAudio("never either.wav")});
    // Cancel detaches the task at once: there is no current task and the status is idle right
    // away. The cancelled task's thread still winds down, which is awaited below.
    app.cancelAllWork();
    EXPECT_FALSE(app.hasCurrentTask());
    EXPECT_EQ(app.status(), AppStatus::idle());
    // A file given after Cancel starts an import of its own, also while the cancelled one ends.
    app.importFiles({makeAudio("after.wav")});
    // The new file must get a fresh task, not be attached to the one being cancelled.
    ASSERT_NE(app.currentTask(), cancelled);
    ASSERT_TRUE(waitUntil([&] { return cancelled->hasEnded() && app.currentTask()->hasEnded(); }));
    QCoreApplication::processEvents();
    titles.clear();
    for (const auto &document : app.documents())
        titles.push_back(document.title);
    // There are five documents, and neither "never" file appears. So a waiting file gets no
    // document until its own turn starts.
    EXPECT_EQ(titles, (std::vector<QString>{"after", "slow again", "dropped meanwhile", "second", "slow"}))
        << "no waiting file starts after Cancel";
    // Index 1 is "slow again", which keeps only the single partial segment sent before the stop.
    EXPECT_EQ(app.documents().at(1).segments.size(), 1u) << "the partial text stays";
    EXPECT_EQ(app.status(), AppStatus::idle());
    app.shutdown();
    for (const auto &status : log.seen)
        EXPECT_FALSE(status.isFailed()) << describe(status).toStdString();
    // Five documents in the store: the three from the first batch, "slow again" and "after".
    EXPECT_EQ(storedDocuments().size(), 5u);
}

// Starting live creates and selects a live document right away. The preview, level and
// preview-failure hooks then drive what the recording shows, and stop moves the recording into the
// media directory.
TEST_F(AppModelTest, LiveRecordingShowsPreviewAndIsStoredInTheLibraryOnStop) {
    AppModel &app = model();
    speakers->setIsEnabled(false);
    app.toggleLiveTranscription();
    ASSERT_TRUE(waitUntil([&] { return app.status() == AppStatus::recording(); }));
    EXPECT_FALSE(app.isStartingLive());
    const QUuid id = app.liveDocumentID();
    ASSERT_FALSE(id.isNull());
    EXPECT_EQ(app.selection(), id);
    EXPECT_EQ(app.document(id)->sourceKind, TranscriptDocument::SourceKind::live);
    EXPECT_EQ(app.document(id)->engineName, "Apple Speech");

    speech->preview(words({"live words"}), 1.5);
    // After the 1.5 s preview, a level at 3.0 raises the duration to 3.0. The level at 2.0 that
    // follows leaves it at 3.0.
    speech->level(3.0, 0.5f);
    speech->level(2.0, 0.5f);
    ASSERT_TRUE(waitUntil([&] { return app.document(id)->duration == 3.0; })) << "levels only raise the duration";
    // A preview failure does not end the recording. It only changes the status to recording
    // without preview.
    speech->previewFailure(std::make_exception_ptr(std::runtime_error("gone")));
    ASSERT_TRUE(waitUntil([&] { return app.status() == AppStatus::recordingWithoutPreview(); }));

    // The handed-back file has no extension, yet the stored name is Live-<UUID>.caf. For id
    // {cd34…} that gives "Live-CD34….caf" in the media directory.
    speech->recording = QString::fromStdString(folder.write("tmp/rec/Quillon-Live-X", "caf bytes").string());
    app.toggleLiveTranscription();
    // The live document id clears as soon as stop is requested, before the stop finishes.
    EXPECT_TRUE(app.liveDocumentID().isNull());
    ASSERT_TRUE(waitUntil([&] { return !app.isStoppingLive(); }));
    EXPECT_EQ(app.status(), AppStatus::idle());
    const auto stored = app.document(id)->sourceURL->toLocalFile();
    EXPECT_EQ(QFileInfo(stored).fileName(), "Live-" + id.toString(QUuid::WithoutBraces).toUpper() + ".caf");
    EXPECT_EQ(QFileInfo(stored).absolutePath(), QFileInfo(app.mediaDirectory()).absoluteFilePath());
    // The preview produced text, so finalization keeps that text and does not transcribe the file.
    EXPECT_EQ(speech->transcribeCalls, 0) << "the preview text is kept";
    EXPECT_EQ(app.document(id)->segments.front().text, "live words");
}

// With no preview text, stop transcribes the recorded file instead. That request does not prefer
// on-device recognition, unlike file imports.
TEST_F(AppModelTest, ALiveDocumentWithoutPreviewIsTranscribedOnStopWithoutPreferringOnDevice) {
    speech->onTranscribe = [](const QString &, const SpeechService::UpdateHandler &update, std::stop_token) {
        update(words({"from the file"}), 4, true);
    };
    AppModel &app = model();
    app.toggleLiveTranscription();
    ASSERT_TRUE(waitUntil([&] { return app.status() == AppStatus::recording(); }));
    const QUuid id = app.liveDocumentID();
    speech->recording = QString::fromStdString(folder.write("tmp/rec/Quillon-Live-Y.caf", "caf").string());
    app.toggleLiveTranscription();
    ASSERT_TRUE(waitUntil([&] { return !app.isStoppingLive(); }));
    EXPECT_EQ(app.status(), AppStatus::idle());
    EXPECT_FALSE(speech->lastPreferOnDevice);
    EXPECT_EQ(app.document(id)->segments.front().text, "from the file");
}

// Finalization recognition throws recognizerUnavailable. The failure text puts the
// recorded-but-not-transcribed prefix before the cause and says where the recording was saved, and
// that file exists.
TEST_F(AppModelTest, AFailedFinalizationKeepsTheRecordingAndSaysWhere) {
    speech->onTranscribe = [](const QString &, const SpeechService::UpdateHandler &, std::stop_token) {
        throw SpeechServiceError(SpeechServiceError::Case::recognizerUnavailable);
    };
    AppModel &app = model();
    app.toggleLiveTranscription();
    ASSERT_TRUE(waitUntil([&] { return app.status() == AppStatus::recording(); }));
    const QUuid id = app.liveDocumentID();
    speech->recording = QString::fromStdString(folder.write("tmp/rec/Quillon-Live-Z.caf", "caf").string());
    app.toggleLiveTranscription();
    ASSERT_TRUE(waitUntil([&] { return !app.isStoppingLive(); }));
    ASSERT_TRUE(app.status().isFailed());
    EXPECT_TRUE(app.status().message.startsWith("The audio was recorded but could not be transcribed: "));
    EXPECT_TRUE(app.status().message.contains("The audio recording was saved under Quillon in"));
    EXPECT_TRUE(fs::exists(app.document(id)->sourceURL->toLocalFile().toStdString()));
}

// The microphone failing at start removes the empty live document. Only the earlier document
// remains, and the selection returns to it.
TEST_F(AppModelTest, AFailedLiveStartRemovesTheEmptyDocumentAndShowsWhy) {
    speech->onStartLive = [] { throw SpeechServiceError(SpeechServiceError::Case::microphoneUnavailable); };
    AppModel &app = model();
    app.setDocuments({documentWithSegments("Earlier", {"a"})});
    app.toggleLiveTranscription();
    ASSERT_TRUE(waitUntil([&] { return !app.isStartingLive() && app.status().isFailed(); }));
    EXPECT_EQ(app.documents().size(), 1u);
    EXPECT_EQ(app.selection(), app.documents().front().id);
    EXPECT_TRUE(app.liveDocumentID().isNull());
}

// A live start that fails while an import runs must leave the import running. The import's later
// end must also leave the failure status in place.
TEST_F(AppModelTest, AFailedLiveStartLeavesARunningImportToFinish) {
    std::atomic<bool> importRuns = false;
    std::atomic<bool> releaseImport = false;
    speech->onTranscribe = [&](const QString &, const SpeechService::UpdateHandler &update, std::stop_token stop) {
        update(words({"first"}), 1, false);
        importRuns = true;
        while (!releaseImport && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (stop.stop_requested())
            throw ventrix::CancellationError();
        update(words({"first", "second", "third"}), 3, true);
    };
    speech->onStartLive = [] { throw SpeechServiceError(SpeechServiceError::Case::microphoneUnavailable); };
    speakers->setIsEnabled(false);
    AppModel &app = model();
    app.importFiles({makeAudio("talk.wav")});
    ASSERT_TRUE(waitUntil([&] { return importRuns.load(); }));
    const QUuid imported = app.documents().front().id;

    app.toggleLiveTranscription();
    ASSERT_TRUE(waitUntil([&] { return !app.isStartingLive(); }));
    EXPECT_EQ(app.status(), AppStatus::failed(QString::fromUtf8(
                                SpeechServiceError(SpeechServiceError::Case::microphoneUnavailable).what())));
    releaseImport = true;
    // The import is released after the failure is shown, so its end comes after the failure and
    // must not overwrite it.
    ASSERT_TRUE(waitUntil([&] { return app.currentTask()->hasEnded(); }));
    QCoreApplication::sendPostedEvents();
    ASSERT_NE(app.document(imported), nullptr);
    EXPECT_EQ(app.document(imported)->segments.size(), 3u) << "the import was not cut short";
    EXPECT_EQ(app.status(), AppStatus::failed(QString::fromUtf8(
                                SpeechServiceError(SpeechServiceError::Case::microphoneUnavailable).what())))
        << "the import's end does not wipe out the failure shown since";
    EXPECT_EQ(speech->cancelLiveCalls, 0) << "only the live session is cleaned up";
}

// The status shows the newest of the roads that run: a road that ends leaves it to the live
// recording that still runs, and the live recording's own end clears what it wrote.
TEST_F(AppModelTest, ARoadThatEndsLeavesTheStatusToTheLiveRecordingThatWroteItSince) {
    // HeldTranscription holds recognition until released is set, and its runs flag shows that
    // recognition has started.
    HeldTranscription recognition;
    speech->onTranscribe = recognition.script();
    speakers->setIsEnabled(false);
    AppModel &app = model();
    TranscriptDocument reconnected = documentWithSegments("Reconnected", {"a"});
    app.setDocuments({reconnected});
    const QString media = makeAudio("media.wav");

    // Each road is described by how to start it during a recording, how to let it finish, and how
    // to tell that it has finished. The import needs an explicit release. Reconnection ends once
    // playback has loaded the document.
    struct Road {
        const char *name;
        std::function<void()> start;
        std::function<void()> letEnd;
        std::function<bool()> hasEnded;
    };
    const Road roads[] = {
        {"import",
         [&] {
             app.importFiles({makeAudio("talk.wav")});
             ASSERT_TRUE(waitUntil([&] { return recognition.runs.load(); }));
             QCoreApplication::sendPostedEvents(); // the import's first result and its status
         },
         [&] { recognition.released = true; }, [&] { return app.currentTask()->hasEnded(); }},
        {"reconnection",
         [&] {
             // The chooser hook answers the file dialog with the media path, so reconnectMedia
             // goes on without user input.
             chooser->answers.push_back(media);
             app.reconnectMedia(reconnected.id);
         },
         [] {}, [&] { return playback->loaded == reconnected.id; }},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        app.toggleLiveTranscription();
        ASSERT_TRUE(waitUntil([&] { return app.status() == AppStatus::recording() && !app.isStartingLive(); }));
        road.start();
        // The road's busy status is saved here because it must still show after the preview
        // failure below.
        const AppStatus roadWork = app.status();
        EXPECT_TRUE(roadWork.isBusy() && roadWork != AppStatus::recording()) << "the road shows its work";
        // The recognizer gives up the preview while the road runs: the recording says so, and
        // the newer road's work still shows.
        speech->previewFailure(std::make_exception_ptr(std::runtime_error("preview gone")));
        // liveRecordingStatus is kept apart from status(). The recording updates its own state
        // while the newer road's status stays on screen.
        EXPECT_EQ(app.liveRecordingStatus(), AppStatus::recordingWithoutPreview());
        EXPECT_EQ(app.status(), roadWork);
        road.letEnd();
        ASSERT_TRUE(waitUntil(road.hasEnded));
        QCoreApplication::sendPostedEvents();
        // Once the road ends, the status falls back to the recording's current state, the one
        // written during the road. The plain recording status from before the road is not
        // restored.
        EXPECT_EQ(app.status(), AppStatus::recordingWithoutPreview()) << describe(app.status()).toStdString();

        app.toggleLiveTranscription();
        ASSERT_TRUE(waitUntil([&] { return !app.isStoppingLive(); }));
        // Stopping the recording clears the status it wrote, leaving idle for the next road in the
        // loop.
        EXPECT_EQ(app.status(), AppStatus::idle()) << "the recording's end clears its own status";
    }
}

// A transcription that ends as cancelled although nobody cancelled its road was given up below:
// it must not end as idle, which would pass an unfinished transcript for a finished one.
TEST_F(AppModelTest, ACancellationTheRoadDidNotAskForIsReportedAsAnInterruption) {
    // The recognizer throws CancellationError although nothing was cancelled. Both the import and
    // the live finalization below must report this as an interruption, not as idle.
    speech->onTranscribe = [](const QString &, const SpeechService::UpdateHandler &update, std::stop_token) {
        update(words({"partial"}), 1, false);
        throw ventrix::CancellationError();
    };
    speakers->setIsEnabled(false);
    AppModel &app = model();

    app.importFiles({makeAudio("talk.wav")});
    ASSERT_TRUE(waitUntil([&] { return app.currentTask()->hasEnded(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(app.status(), AppStatus::failed("The transcription was interrupted."));

    app.toggleLiveTranscription();
    ASSERT_TRUE(waitUntil([&] { return app.status() == AppStatus::recording(); }));
    speech->recording = QString::fromStdString(folder.write("tmp/rec/Quillon-Live-I.caf", "caf").string());
    app.toggleLiveTranscription();
    ASSERT_TRUE(waitUntil([&] { return !app.isStoppingLive(); }));
    ASSERT_TRUE(app.status().isFailed()) << describe(app.status()).toStdString();
    // The live case wraps the same interruption text inside the recorded-but-not-transcribed
    // message, followed by where the recording was saved.
    EXPECT_TRUE(app.status().message.startsWith(
        "The audio was recorded but could not be transcribed: The transcription was interrupted. The audio recording "
        "was saved under Quillon in"))
        << app.status().message.toStdString();
}

// Nothing may record after the user cancelled, also when the microphone took its time to open.
TEST_F(AppModelTest, CancelWhileTheMicrophoneOpensEndsTheRecordingOnceItHasStarted) {
    speakers->setIsEnabled(false);
    AppModel &app = model();
    // Both runs use the same model. The first keeps the live document; the second deletes it
    // before the device opens.
    for (const bool documentDeleted : {false, true}) {
        SCOPED_TRACE(documentDeleted ? "live document deleted" : "live document kept");
        std::atomic<bool> opening = false;
        std::atomic<bool> opened = false;
        // The start hook blocks until the test sets opened, which keeps the model in its starting
        // phase.
        speech->onStartLive = [&] {
            opening = true;
            while (!opened)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        app.toggleLiveTranscription();
        ASSERT_TRUE(waitUntil([&] { return opening.load(); }));
        // The id is read before cancelling because cancel clears liveDocumentID.
        const QUuid id = app.liveDocumentID();
        app.cancelAllWork();
        if (documentDeleted)
            app.deleteDocuments(*app.document(id));
        // The log starts after the cancel, so it checks that no recording status appears when the
        // session opens late.
        StatusLog log(app);
        // The device opens after the cancel: the session now records into this file.
        const fs::path recording = folder.write("tmp/rec/Quillon-Live-S.caf", "caf");
        speech->recording = QString::fromStdString(recording.string());
        opened = true;
        ASSERT_TRUE(waitUntil([&] { return !app.isStartingLive(); }));
        EXPECT_FALSE(speech->recording.has_value()) << "the session was ended";
        EXPECT_EQ(app.status(), AppStatus::idle());
        EXPECT_FALSE(log.contains(AppStatus::recording()));
        EXPECT_TRUE(app.liveDocumentID().isNull());
        if (documentDeleted) {
            // With the document deleted, the recording file must be removed. With it kept, the
            // file is moved into the media directory and attached as the document's source.
            ASSERT_TRUE(waitUntil([&] { return !fs::exists(recording); })) << "nobody is left to own it";
        } else {
            ASSERT_TRUE(waitUntil([&] { return app.document(id)->sourceURL.has_value(); }));
            const QFileInfo stored(app.document(id)->sourceURL->toLocalFile());
            EXPECT_EQ(stored.absolutePath(), QFileInfo(app.mediaDirectory()).absoluteFilePath());
            EXPECT_TRUE(stored.exists());
        }
    }
}

// Quitting keeps a running recording as "stop and keep" does, before the last write of the store;
// so it does with a recording that a road still moves after a cancel or a stop.
TEST_F(AppModelTest, QuittingDuringALiveRecordingKeepsTheRecordingWithoutTranscribing) {
    // Three ways of quitting times three media outcomes gives nine runs. Each run starts from a
    // fresh model from restart().
    enum class Quit { whileRecording, afterCancel, afterStop };
    enum class Media { movable, unwritable, documentDeleted };
    for (const Quit quit : {Quit::whileRecording, Quit::afterCancel, Quit::afterStop}) {
        for (const Media media : {Media::movable, Media::unwritable, Media::documentDeleted}) {
            SCOPED_TRACE("quit " + std::to_string(int(quit)) + ", media " + std::to_string(int(media)));
            AppModel &app = restart();
            app.toggleLiveTranscription();
            ASSERT_TRUE(waitUntil([&] { return app.status() == AppStatus::recording(); }));
            const QUuid id = app.liveDocumentID();
            speech->preview(words({"said so far"}), 2.5);
            ASSERT_TRUE(waitUntil([&] { return !app.document(id)->segments.empty(); }));
            const fs::path recording = folder.write("tmp/rec/Quillon-Live-Q.caf", "recorded audio");
            speech->recording = QString::fromStdString(recording.string());
            // The media folder is replaced by a plain file, so the recording cannot be moved
            // there. It is then expected in the recoverable recordings directory.
            if (media == Media::unwritable) {
                fs::remove_all(app.mediaDirectory().toStdString());
                folder.write("data/Quillon/Media", "a file where the folder belongs");
            }
            // The road that moves the recording is still under way when Quit comes.
            if (quit == Quit::afterCancel)
                app.cancelAllWork();
            if (quit == Quit::afterStop)
                app.toggleLiveTranscription();
            if (media == Media::documentDeleted)
                app.deleteDocuments(*app.document(id));

            // Shutdown must stop capture and must not transcribe or identify speakers. The stored
            // documents must account for every file in both media folders.
            app.shutdown();
            EXPECT_FALSE(speech->recording.has_value()) << "the capture stopped";
            EXPECT_EQ(speech->transcribeCalls, 0);
            EXPECT_EQ(speakers->calls, 0);
            const std::vector<TranscriptDocument> stored = storedDocuments();
            // The list of files in these two folders that no stored document points to must be
            // empty.
            EXPECT_EQ(unreferencedFiles(stored, {dataPath("Media"), dataPath("Recoverable Live Recordings")}),
                      std::vector<std::string>{});
            const auto document = std::find_if(stored.begin(), stored.end(),
                                               [&](const TranscriptDocument &item) { return item.id == id; });
            // A deleted document leaves no entry in the store, and its recording file must be
            // gone.
            if (media == Media::documentDeleted) {
                EXPECT_EQ(document, stored.end());
                EXPECT_FALSE(fs::exists(recording));
                continue;
            }
            EXPECT_FALSE(fs::exists(recording)) << "nothing is left in the private temporary folder";
            ASSERT_NE(document, stored.end());
            ASSERT_TRUE(document->sourceURL.has_value()) << "the store holds the media address";
            const QFileInfo kept(document->sourceURL->toLocalFile());
            EXPECT_EQ(kept.fileName(), "Live-" + id.toString(QUuid::WithoutBraces).toUpper() + ".caf");
            // A movable recording ends up in the media directory. An unwritable one ends up in the
            // recoverable recordings directory.
            EXPECT_EQ(kept.absolutePath(), QFileInfo(media == Media::movable ? app.mediaDirectory()
                                                                              : app.paths().recoverableRecordingsDirectory())
                                               .absoluteFilePath());
            // The 14 bytes of "recorded audio" show that this is the recording written earlier,
            // moved, and not a new or empty file.
            EXPECT_EQ(fs::file_size(kept.absoluteFilePath().toStdString()), std::string("recorded audio").size());
            EXPECT_EQ(document->segments.front().text, "said so far");
            // The plain file put in the media folder's place is removed, so the next run's restart
            // finds the data path as usual.
            if (media == Media::unwritable)
                fs::remove(dataPath("Media"));
        }
    }
}

// Cancel during a recording keeps both the audio and the preview text. The id and status clear at
// once, and the media is attached later, which is why it is awaited.
TEST_F(AppModelTest, CancelDuringLiveRecordingKeepsTheRecordingAsTheDocumentsMedia) {
    AppModel &app = model();
    app.toggleLiveTranscription();
    ASSERT_TRUE(waitUntil([&] { return app.status() == AppStatus::recording(); }));
    const QUuid id = app.liveDocumentID();
    speech->preview(words({"kept preview"}), 1);
    speech->recording = QString::fromStdString(folder.write("tmp/rec/Quillon-Live-C.caf", "caf").string());
    app.cancelAllWork();
    EXPECT_TRUE(app.liveDocumentID().isNull());
    EXPECT_EQ(app.status(), AppStatus::idle());
    ASSERT_TRUE(waitUntil([&] { return app.document(id)->sourceURL.has_value(); }));
    EXPECT_TRUE(fs::exists(app.document(id)->sourceURL->toLocalFile().toStdString()));
    EXPECT_EQ(app.document(id)->segments.front().text, "kept preview");
}

// Reconnecting to the file the document already owns in the media folder must leave its contents
// unchanged and load the player.
TEST_F(AppModelTest, ReconnectingToTheLibrarysOwnFileKeepsItAndLoadsThePlayer) {
    AppModel &app = model();
    TranscriptDocument document = documentWithSegments("Doc", {"a"});
    // The path follows the Import-<UUID>.mp3 naming inside data/Quillon/Media, matching the
    // document's own id.
    const auto media = folder.write(
        "data/Quillon/Media/Import-" + document.id.toString(QUuid::WithoutBraces).toUpper().toStdString() + ".mp3",
        "the only copy");
    document.sourceURL = QUrl::fromLocalFile(QString::fromStdString(media.string()));
    app.setDocuments({document});
    chooser->answers.push_back(QString::fromStdString(media.string()));
    app.reconnectMedia(document.id);
    ASSERT_TRUE(waitUntil([&] { return app.status().isIdle() || app.status().isFailed(); }));
    EXPECT_EQ(app.status(), AppStatus::idle());
    std::ifstream in(media);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the only copy");
    EXPECT_EQ(playback->loaded, document.id);
    EXPECT_EQ(chooser->opened.at(0).title, "Reconnect media file");
}

// With no selected document that has media, the export fails before any dialog. With one, the
// suggested name replaces "/" and ":" with "-", so "a/b:c" becomes "a-b-c – original.m4a".
TEST_F(AppModelTest, OriginalAudioExportNeedsMediaAndAsksWhereWithASanitizedName) {
    AppModel &app = model();
    app.exportOriginalAudio();
    EXPECT_EQ(app.status(), AppStatus::failed("The associated audio or video file could not be found."));
    EXPECT_TRUE(chooser->saved.empty());

    TranscriptDocument document = documentWithSegments("a/b:c", {"x"});
    document.sourceURL = QUrl::fromLocalFile(makeAudio("source.wav"));
    app.setDocuments({document});
    app.setSelection(document.id);
    QString exportedTo;
    audioExport->onExportOriginal = [&](const QString &, const QString &destination, std::stop_token) {
        exportedTo = destination;
    };
    // The chooser hook answers the save dialog with this path, and the export hook must receive it
    // as its destination.
    const QString destination = QString::fromStdString((folder / "out.m4a").string());
    chooser->answers.push_back(destination);
    app.exportOriginalAudio();
    EXPECT_FALSE(app.hasCurrentTask()) << "a road of its own, not the import's task";
    ASSERT_TRUE(waitUntil([&] { return app.status() == AppStatus::idle(); }));
    EXPECT_EQ(chooser->saved.at(0).suggestedName, "a-b-c – original.m4a");
    EXPECT_EQ(exportedTo, destination);
    EXPECT_EQ(app.status(), AppStatus::idle());
}

TEST_F(AppModelTest, SpeechExportReportsCancellationAsIdleAndOtherFailuresWithTheirText) {
    AppModel &app = model();
    app.setDocuments({documentWithSegments("Talk", {"a"}), documentWithSegments("Empty", {})});
    const QUuid talk = app.documents().front().id;
    // exportSpeechAudio runs on a separate thread and returns whether it wrote a file. The test
    // thread keeps turning the event loop through waitUntil. The join comes before written is
    // read, so the lambda's reference to it stays valid.
    const auto exportOnce = [&](const QUuid &id) {
        // The sheet calls from its own thread; the dialog and the status run on this one.
        bool written = false;
        std::atomic<bool> done = false;
        std::jthread sheet([&] {
            written = app.exportSpeechAudio(id, {}, 0.5f, {});
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done.load(); }));
        sheet.join();
        return written;
    };
    // A document with no segments returns false before any save dialog opens.
    EXPECT_FALSE(exportOnce(app.documents().back().id)) << "no segments: no dialog";
    EXPECT_TRUE(chooser->saved.empty());

    // A CancellationError from the export ends idle and returns false. Any other exception's
    // what() text becomes the failed status.
    audioExport->onExportSpeech = [](const QString &, std::stop_token) { throw ventrix::CancellationError(); };
    chooser->answers.push_back(QString::fromStdString((folder / "speech.m4a").string()));
    EXPECT_FALSE(exportOnce(talk));
    EXPECT_EQ(app.status(), AppStatus::idle());
    EXPECT_EQ(chooser->saved.back().suggestedName, "Talk – synthesized speech.m4a");

    audioExport->onExportSpeech = [](const QString &, std::stop_token) { throw std::runtime_error("No voice."); };
    chooser->answers.push_back(QString::fromStdString((folder / "speech.m4a").string()));
    EXPECT_FALSE(exportOnce(talk));
    EXPECT_EQ(app.status(), AppStatus::failed("No voice."));
}

// Each stage blocks one step until cancel reaches its stop token. Cancel must leave the status
// idle, report no failure, keep the document's media, and leave no extracted audio in tmp.
TEST_F(AppModelTest, CancellingAtEachStageEndsIdleAndKeepsWhatTheUserOwns) {
    std::atomic<bool> blocked = false;
    // Stands for any step that stops only when asked, as the real ones do.
    const auto blockUntilStopped = [&](std::stop_token stop) {
        blocked = true;
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        throw ventrix::CancellationError();
    };
    extractAudio = [&](const QString &, const QString &, std::stop_token stop) { blockUntilStopped(stop); };
    whisper->onTranscribe = [&](const QString &, const std::optional<QString> &, const WhisperService::StageHandler &,
                                const WhisperService::UpdateHandler &, std::stop_token stop) { blockUntilStopped(stop); };
    std::atomic<bool> blockRecognition = false;
    std::atomic<bool> blockSpeakers = false;
    speech->onTranscribe = [&](const QString &, const SpeechService::UpdateHandler &update, std::stop_token stop) {
        // Recognition gives a final result first. With blockRecognition false, the run therefore
        // moves on to speaker identification.
        update(words({"heard"}), 1, true);
        if (blockRecognition)
            blockUntilStopped(stop);
    };
    speakers->onIdentify = [&](std::stop_token stop) {
        if (blockSpeakers)
            blockUntilStopped(stop);
    };
    whisper->setSelectedModelID(QStringLiteral("tiny"));
    speakers->setIsEnabled(true);
    AppModel &app = model();

    struct Stage {
        const char *name;
        std::function<void()> start;
        bool live;
    };
    // The stages share one model and run in order, and each start sets the flags it needs. The
    // speakers stage sets blockSpeakers, and the live stage clears it and sets blockRecognition.
    const std::vector<Stage> stages = {
        {"extracting a video's audio", [&] { app.importFiles({makeAudio("film.mp4")}); }, false},
        {"recognizing with Whisper",
         [&] {
             app.setTranscriptionEngine(TranscriptionEngine::whisper);
             app.importFiles({makeAudio("talk.wav")});
         },
         false},
        {"identifying speakers",
         [&] {
             app.setTranscriptionEngine(TranscriptionEngine::apple);
             blockSpeakers = true;
             app.importFiles({makeAudio("meeting.wav")});
         },
         false},
        {"finalizing a live recording",
         [&] {
             blockSpeakers = false;
             blockRecognition = true;
             app.toggleLiveTranscription();
             ASSERT_TRUE(waitUntil([&] { return app.status() == AppStatus::recording(); }));
             speech->recording = QString::fromStdString(folder.write("tmp/rec/Quillon-Live-F.caf", "caf").string());
             app.toggleLiveTranscription();
         },
         true},
    };
    for (const auto &stage : stages) {
        SCOPED_TRACE(stage.name);
        blocked = false;
        stage.start();
        ASSERT_TRUE(waitUntil([&] { return blocked.load(); }));
        // front() is the document the stage just created, because the list is newest first.
        const QUuid id = app.documents().front().id;
        const auto task = app.currentTask();
        StatusLog log(app);
        app.cancelAllWork();
        // The status is idle right after cancel, before the blocked step has ended.
        EXPECT_EQ(app.status(), AppStatus::idle());
        if (stage.live)
            ASSERT_TRUE(waitUntil([&] { return !app.isStoppingLive(); }));
        else
            ASSERT_TRUE(waitUntil([&] { return task->hasEnded(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(app.status(), AppStatus::idle());
        for (const auto &status : log.seen)
            EXPECT_FALSE(status.isFailed()) << describe(status).toStdString();
        ASSERT_TRUE(app.document(id)->sourceURL.has_value());
        EXPECT_TRUE(fs::exists(app.document(id)->sourceURL->toLocalFile().toStdString()))
            << "the media copy or the recording stays with its document";
        // The tmp check is skipped for the live stage, whose recording was written under tmp/rec.
        EXPECT_TRUE(fs::is_empty(folder / "tmp") || stage.live) << "no extracted audio is left behind";
    }
}
