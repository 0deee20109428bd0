// How a live recording ends: where its file goes when the user deletes the document meanwhile, and
// which engine the finished document names.
#include "AppModelFixture.h"
#include "EventLoopWaiting.h"
#include "RoadTestSupport.h"

#include "QuillonDesk/Model/TranscriptMetadata.h"

#include "testing/FileContents.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <fstream>
#include <stdexcept>

using namespace quillon;
using namespace quillon::tests;
namespace fs = std::filesystem;

namespace {

/// Deletes the live document at the moment its road, the recording moved out of the temporary
/// folder, next turns to the model: the move is done, and the road has not yet told the document
/// where the file went. (A move across file systems is a copy that keeps this window open for
/// seconds; here the road's own step to the GUI thread holds it open.)
class DeleteOnceMoved : public QObject {
public:
    // Installs itself as an event filter on the model. It then sees each event sent to the model,
    // including the queued calls a road's thread makes into it, before the model handles them.
    DeleteOnceMoved(AppModel &app, QUuid id, fs::path recording)
        : app_(app), id_(id), recording_(std::move(recording)) {
        app_.installEventFilter(this);
    }
    // Removes the filter so the model never calls into a destroyed filter.
    ~DeleteOnceMoved() override { app_.removeEventFilter(this); }
    bool deleted() const { return deleted_; }

protected:
    // The first queued call (MetaCall) after the recording has left its temporary path is the road
    // reporting back after the move. Deleting the document here, before the model handles that
    // call, opens the window the class describes. deleted_ is set even when the document is
    // already gone, so this fires only once.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::MetaCall && !deleted_ && !fs::exists(recording_)) {
            deleted_ = true;
            if (const TranscriptDocument *document = app_.document(id_))
                app_.deleteDocuments(*document);
        }
        // Returning false lets the event through, so the road's call still runs after the
        // deletion.
        return false;
    }

private:
    AppModel &app_;
    QUuid id_;
    fs::path recording_;
    bool deleted_ = false;
};

// Returns the value of the "Engine" line among the document's metadata lines, the line the exports
// print, or nullopt when the document has none.
std::optional<QString> engineLine(const TranscriptDocument &document) {
    for (const auto &line : TranscriptMetadata::lines(document)) {
        if (line.label == QStringLiteral("Engine"))
            return line.value;
    }
    return std::nullopt;
}

} // namespace

TEST_F(AppModelTest, DeletingTheLiveDocumentWhileItsRecordingMovesLeavesNoFileBehind) {
    enum class Ending { stop, cancel };
    enum class Place { media, recoverable };
    // Four runs: stopping and cancelling, each with the recording moved into Media and into
    // Recoverable Live Recordings.
    for (const Ending ending : {Ending::stop, Ending::cancel}) {
        for (const Place place : {Place::media, Place::recoverable}) {
            SCOPED_TRACE(std::string(ending == Ending::stop ? "stop" : "cancel") + ", into " +
                         (place == Place::media ? "Media" : "Recoverable Live Recordings"));
            // restart gives each run a fresh model over the same data folder.
            AppModel &app = restart();
            app.toggleLiveTranscription();
            ASSERT_TRUE(waitUntil([&] { return app.status() == AppStatus::recording(); }));
            const QUuid id = app.liveDocumentID();
            // Gives the live document text before the session ends.
            speech->preview(words({"said so far"}), 2);
            // The fake service hands this file back as the session's recording when it ends.
            const fs::path recording = folder.write("tmp/rec/Quillon-Live-D.caf", "recorded audio");
            speech->recording = QString::fromStdString(recording.string());
            // A plain file where the Media folder belongs keeps that folder from being made, so
            // the recording goes to Recoverable Live Recordings instead.
            if (place == Place::recoverable) {
                fs::remove_all(app.mediaDirectory().toStdString());
                folder.write("data/Quillon/Media", "a file where the folder belongs");
            }

            // Made before the stop or cancel, so the filter is in place when the move completes.
            // It removes itself when it goes out of scope at the end of the run.
            DeleteOnceMoved deletion(app, id, recording);
            if (ending == Ending::stop)
                app.toggleLiveTranscription();
            else
                app.cancelAllWork();
            // All three must hold together: the deletion happened, the stop has finished, and
            // neither folder holds a file that no remaining document names.
            EXPECT_TRUE(waitUntil(
                [&] {
                    return deletion.deleted() && !app.isStoppingLive() &&
                           unreferencedFiles(app.documents(), {dataPath("Media"), dataPath("Recoverable Live Recordings")})
                               .empty();
                },
                std::chrono::seconds(10)))
                << "the moved recording of the deleted document is removed";
            EXPECT_FALSE(fs::exists(recording));
            EXPECT_EQ(app.document(id), nullptr);
            // Only the Media run must end quietly; the recoverable run's status is not checked.
            if (place == Place::media)
                EXPECT_EQ(app.status(), AppStatus::idle()) << describe(app.status()).toStdString();

            app.shutdown();
            EXPECT_TRUE(storedDocuments().empty());
            // With no documents, any file in either folder would be unreferenced, so both folders
            // must be empty.
            EXPECT_EQ(unreferencedFiles({}, {dataPath("Media"), dataPath("Recoverable Live Recordings")}),
                      std::vector<std::string>{});
            if (place == Place::recoverable)
                fs::remove(dataPath("Media"));
        }
    }
}

// Neither folder of the data folder can be made (files stand where they belong), as when the disk
// has no room for the recording: it stays where it was recorded, its document pointing at it.
TEST_F(AppModelTest, ARecordingThatFitsNowhereInTheDataFolderStaysWithItsDocumentUntilThereIsRoom) {
    // The service's recordings go below the test's own folder.
    SpeechService::Dependencies recordingsBelowTheTest;
    // The fake service's recordings go under the test folder. Replacing speech and recognizer
    // before restart makes the new model use this service.
    recordingsBelowTheTest.temporaryRoot = QString::fromStdString((folder / "tmp").string());
    speech = std::make_shared<FakeSpeechService>(recordingsBelowTheTest);
    recognizer = speech;
    enum class Ending { stop, cancel };
    for (const Ending ending : {Ending::stop, Ending::cancel}) {
        SCOPED_TRACE(ending == Ending::stop ? "stop" : "cancel");
        AppModel &app = restart();
        // Each data folder is replaced by a plain file, so neither can be made.
        const std::vector<fs::path> places{dataPath("Media"), dataPath("Recoverable Live Recordings")};
        for (const fs::path &place : places) {
            fs::remove_all(place);
            // folder.write takes a path relative to the test folder, hence fs::relative.
            folder.write(fs::relative(place, folder.path()).string(), "a file where the folder belongs");
        }
        app.toggleLiveTranscription();
        ASSERT_TRUE(waitUntil([&] { return app.status() == AppStatus::recording(); }));
        const QUuid id = app.liveDocumentID();
        speech->preview(words({"said so far"}), 2);
        // A fresh id gives each pass its own recording name in the service's live recording
        // folder.
        const QString recording =
            QDir(speech->liveRecordingFolder())
                .filePath("Quillon-Live-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".caf");
        std::ofstream(recording.toStdString()) << "recorded audio";
        speech->recording = recording;

        if (ending == Ending::stop)
            app.toggleLiveTranscription();
        else
            app.cancelAllWork();
        // Waits until the stop or cancel reports that the recording could not be moved.
        ASSERT_TRUE(waitUntil([&] { return app.status().isFailed(); })) << describe(app.status()).toStdString();
        const QString message = app.status().message;
        EXPECT_TRUE(message.startsWith("The recording was not saved in Quillon's data folder: ")) << message.toStdString();
        EXPECT_TRUE(message.contains("It is kept for now at " + recording + ".")) << message.toStdString();
        ASSERT_TRUE(app.document(id)->sourceURL.has_value());
        EXPECT_EQ(app.document(id)->sourceURL->toLocalFile(), recording);

        // shutdown tries the move again and, failing, reports the recording through
        // unsavedRecordings. The stored document still names the temporary path.
        app.shutdown();
        ASSERT_TRUE(app.unsavedRecordings().has_value()) << "the quit tried again, and says it could not move it";
        EXPECT_EQ(app.unsavedRecordings()->paths, QStringList{recording});
        EXPECT_TRUE(fs::exists(recording.toStdString()));
        ASSERT_EQ(storedDocuments().size(), 1u);
        EXPECT_EQ(storedDocuments().front().sourceURL, QUrl::fromLocalFile(recording));

        // Room: the next start takes the recording in.
        for (const fs::path &place : places)
            fs::remove(place);
        // With the two files removed there is room, and the new model moves the recording when it
        // starts.
        AppModel &next = restart();
        // The wait ends as soon as the document names another file. The checks then find that file
        // in the recoverable recordings folder with its content, and the temporary file gone.
        ASSERT_TRUE(waitUntil([&] { return next.document(id)->sourceURL != QUrl::fromLocalFile(recording); }));
        const QString kept = next.document(id)->sourceURL->toLocalFile();
        EXPECT_EQ(QFileInfo(kept).absolutePath(), QFileInfo(next.paths().recoverableRecordingsDirectory()).absoluteFilePath());
        EXPECT_EQ(testsupport::readFile(kept.toStdString()), "recorded audio");
        EXPECT_FALSE(fs::exists(recording.toStdString()));
        next.shutdown();
        EXPECT_EQ(storedDocuments().front().sourceURL, QUrl::fromLocalFile(kept));
        EXPECT_FALSE(next.unsavedRecordings().has_value());
        // Empties the data folder so that the second pass starts as the first did.
        fs::remove_all(dataPath(""));
        fs::create_directories(dataPath(""));
    }
}

// The document started with a Whisper model says "Apple Speech + Whisper" while it records; once
// the session has ended it names what wrote the text it keeps.
TEST_F(AppModelTest, AFinishedLiveDocumentNamesTheEngineThatWroteItsText) {
    // parent_path gives the tiny model's folder, which the installed-models setting names and some
    // cases remove.
    const fs::path modelFolder = folder.write("data/Quillon/WhisperModels/tiny/model.bin", "weights").parent_path();
    QJsonObject installed;
    installed["tiny"] = QString::fromStdString(modelFolder.string());
    // The setting holds a JSON object from model id to folder, e.g. {"tiny":
    // ".../WhisperModels/tiny"}.
    QSettings().setValue(WhisperService::installedModelsKey, QJsonDocument(installed).toJson());
    whisper = std::make_shared<FakeWhisperService>(
        WhisperService::Environment{QString::fromStdString(dataPath("WhisperModels").string())});
    whisper->setSelectedModelID("tiny");
    // With speaker identification off, no speaker step runs after finalization.
    speakers->setIsEnabled(false);

    enum class Whisper { writes, fails };
    // chosen is the engine set before recording, and modelRemovedBeforeTheEnd deletes the model
    // folder while recording. preview gives the live document text, whisperRun says whether the
    // Whisper run writes or throws, and cancelled ends the session with cancel instead of stop.
    // engine, model, shown and fails are what the stored document and the status must show.
    struct Case {
        const char *name;
        TranscriptionEngine chosen;
        bool modelRemovedBeforeTheEnd;
        bool preview;
        Whisper whisperRun;
        bool cancelled;
        const char *engine;
        std::optional<QString> model;
        const char *shown;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"Whisper finalizes with the model chosen at start", TranscriptionEngine::whisper, false, true,
         Whisper::writes, false, "Whisper", QString("tiny"), "Whisper \u00B7 tiny", false},
        {"the model is gone at the stop: the preview stays", TranscriptionEngine::whisper, true, true,
         Whisper::writes, false, "Apple Speech", std::nullopt, "System Speech", false},
        {"the model is gone and nothing was previewed: System Speech transcribes the file",
         TranscriptionEngine::whisper, true, false, Whisper::writes, false, "Apple Speech", std::nullopt,
         "System Speech", false},
        {"Whisper fails before it wrote anything: the preview stays", TranscriptionEngine::whisper, false, true,
         Whisper::fails, false, "Apple Speech", std::nullopt, "System Speech", true},
        {"cancelled while recording: the preview stays", TranscriptionEngine::whisper, false, true, Whisper::writes,
         true, "Apple Speech", std::nullopt, "System Speech", false},
        {"System Speech chosen", TranscriptionEngine::apple, false, true, Whisper::writes, false, "Apple Speech",
         std::nullopt, "System Speech", false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Rewrites the model file on each run, because earlier runs may have removed its folder.
        folder.write("data/Quillon/WhisperModels/tiny/model.bin", "weights");
        // The handler captures the row by reference; the row outlives the run because cases lives
        // through the whole loop.
        whisper->onTranscribe = [&row](const QString &, const std::optional<QString> &,
                                       const WhisperService::StageHandler &,
                                       const WhisperService::UpdateHandler &update, std::stop_token) {
            if (row.whisperRun == Whisper::fails)
                throw std::runtime_error("The model could not be loaded.");
            update(words({"written by Whisper"}), 2, "en");
        };
        // Transcribing the recording with the system service yields "from the file". Only the case
        // with no model and no preview keeps this text.
        speech->onTranscribe = [](const QString &, const SpeechService::UpdateHandler &update, std::stop_token) {
            update(words({"from the file"}), 2, true);
        };
        AppModel &app = restart();
        app.setTranscriptionEngine(row.chosen);
        app.toggleLiveTranscription();
        ASSERT_TRUE(waitUntil([&] { return app.status() == AppStatus::recording(); }));
        const QUuid id = app.liveDocumentID();
        if (row.preview)
            speech->preview(words({"heard live"}), 2);
        if (row.modelRemovedBeforeTheEnd)
            fs::remove_all(modelFolder);
        speech->recording = QString::fromStdString(folder.write("tmp/rec/Quillon-Live-E.caf", "caf").string());
        // A cancelled session is done once the document names its recording; a stopped one is done
        // once stopping has ended.
        if (row.cancelled) {
            app.cancelAllWork();
            ASSERT_TRUE(waitUntil([&] { return app.document(id)->sourceURL.has_value(); }));
        } else {
            app.toggleLiveTranscription();
            ASSERT_TRUE(waitUntil([&] { return !app.isStoppingLive(); }));
        }
        // Delivers queued status changes so that the failed check sees the road's outcome.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(app.status().isFailed(), row.fails) << describe(app.status()).toStdString();

        app.shutdown();
        const std::vector<TranscriptDocument> stored = storedDocuments();
        const auto found = std::find_if(stored.begin(), stored.end(),
                                        [&](const TranscriptDocument &item) { return item.id == id; });
        ASSERT_NE(found, stored.end());
        const TranscriptDocument &document = *found;
        EXPECT_EQ(document.engineName, row.engine);
        EXPECT_EQ(document.modelIdentifier, row.model);
        // The shown line joins engine and model with a middle dot, "Whisper · tiny"; every other
        // row shows System Speech.
        EXPECT_EQ(engineLine(document), row.shown) << "what the exports print";
        ASSERT_FALSE(document.segments.empty());
        // The Whisper text is kept only when Whisper was chosen, its model was still there, its
        // run wrote, and the session was not cancelled. Otherwise the preview stays when there was
        // one. When there was none, as in the third row, the file's transcription fills the
        // document.
        const QString expectedText = row.chosen == TranscriptionEngine::whisper && !row.modelRemovedBeforeTheEnd &&
                                             row.whisperRun == Whisper::writes && !row.cancelled
                                         ? "written by Whisper"
                                     : row.preview ? "heard live"
                                                   : "from the file";
        EXPECT_EQ(document.segments.front().text, expectedText);
    }
}
