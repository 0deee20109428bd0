/*
 * Checks how the app model keeps the library's media folders in step with its documents. The cases
 * are an import or a video extraction whose document is deleted midway, reconnecting a document to
 * new media, removing playback copies, refusing a named pipe, and quitting while a reconnect copy
 * is being written. Each test drives the model from the fixture and waits with waitUntil for the
 * current road task to end or for the status to settle. It then checks the files on disk, the
 * documents and, after shutdown, the stored documents. filesIn and mediaName build the file lists
 * and the file names that those checks compare against.
 */
#include "AppModelFixture.h"
#include "EventLoopWaiting.h"
#include "RoadTestSupport.h"

#include "QuillonDesk/App/RoadTask.h"

#include "testing/MediaTools.h"

#include <QFileInfo>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillon;
using namespace quillon::tests;
namespace fs = std::filesystem;
using testsupport::MediaTools;

namespace {

// Lists the bare file names in folder, sorted so the result does not depend on directory order. A
// folder that does not exist yields an empty list, so the empty-list checks pass whether Media was
// never made or is simply empty.
std::vector<std::string> filesIn(const fs::path &folder) {
    std::vector<std::string> found;
    if (fs::exists(folder)) {
        for (const auto &entry : fs::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Joins prefix, the id in upper case without braces, and the extension, e.g. "Import-" + "0A1B…" +
// ".wav". This is the form the tests expect for files the library names after a document.
std::string mediaName(const char *prefix, const QUuid &id, const char *extension) {
    return prefix + id.toString(QUuid::WithoutBraces).toUpper().toStdString() + extension;
}

} // namespace

TEST_F(AppModelTest, AnImportWhoseDocumentWasDeletedDuringTheCopyRemovesTheCopyAndEndsQuietly) {
    AppModel &app = model();
    StatusLog log(app);
    // The user deletes the new document as soon as its copy begins.
    QObject::connect(&app, &AppModel::statusChanged, &app, [&] {
        // The connection's context is the model, so this runs on the model's thread between the
        // road's status updates. It fires when the status says the local copy is being saved, that
        // is while the import copies the file. The empty check keeps a later status with the same
        // text from deleting again once the document is gone.
        if (app.status() == AppStatus::preparing("Saving a local media copy…") && !app.documents().empty())
            app.deleteDocuments(app.documents().front());
    });
    const QString source = makeAudio("long meeting.wav");
    app.importFiles({source});
    // Waits for the road to end; processEvents then delivers any status changes still queued, so
    // the idle check below sees the final one.
    ASSERT_TRUE(waitUntil([&] { return app.currentTask()->hasEnded(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(app.documents().empty());
    EXPECT_EQ(filesIn(dataPath("Media")), std::vector<std::string>{}) << "no copy without a document";
    EXPECT_EQ(speech->transcribeCalls, 0) << "nothing is recognized for a deleted document";
    EXPECT_EQ(app.status(), AppStatus::idle());
    // StatusLog keeps every status shown since it was made. None may be a failure, because a
    // deleted document's import ends without a message.
    for (const auto &status : log.seen)
        EXPECT_FALSE(status.isFailed()) << describe(status).toStdString();
    EXPECT_TRUE(fs::exists(source.toStdString())) << "the user's file is never touched";
}

// The extraction reads the media copy that deleting the document removes: deleted before the
// extraction opens it, the extraction fails; deleted once it has read it, it succeeds. Either way
// the road ends without a word and leaves nothing behind.
TEST_F(AppModelTest, AVideoWhoseDocumentIsDeletedWhileItsAudioIsExtractedEndsQuietly) {
    // Both tools are required: ffmpeg makes the video here, and the real extraction runs on it.
    for (const char *tool : {"ffmpeg", "ffprobe"})
        QUILLON_REQUIRE_TOOL(tool);
    const fs::path video = folder / "input" / "briefing.mp4";
    fs::create_directories(video.parent_path());
    // A 3-second 64×48 test picture with a 440 Hz tone, encoded as MPEG-4 video with AAC audio.
    MediaTools::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=3", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=3", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", video.string()});
    // The extraction lambda captures app by reference and reads it only when it runs, after
    // model() below has set it.
    AppModel *app = nullptr;
    bool deleteAsTheExtractionEnds = false;
    // Wraps the real extraction; in the second pass it deletes the document once the audio has
    // been written. BlockingQueuedConnection makes the extracting thread wait until the model's
    // thread has done the deletion, so the road resumes only after it. Called on the model's own
    // thread, it would deadlock.
    extractAudio = [&](const QString &media, const QString &output, std::stop_token stop) {
        AppServices::extractAudioTrack(media, output, stop);
        if (deleteAsTheExtractionEnds)
            QMetaObject::invokeMethod(
                app, [&] { app->deleteDocuments(app->documents().front()); }, Qt::BlockingQueuedConnection);
    };
    app = &model();
    StatusLog log(*app);
    // In the first pass the document goes as soon as the status announces the video's audio,
    // before the extraction has read the copy. The flag keeps this handler out of the second pass.
    QObject::connect(app, &AppModel::statusChanged, app, [&] {
        if (!deleteAsTheExtractionEnds && app->status() == AppStatus::preparing("Preparing the video's audio…"))
            app->deleteDocuments(app->documents().front());
    });
    // Both passes use the same model. Each starts a new import of the same video and must end with
    // no document, no media copy and an empty temporary folder.
    for (const bool atTheEnd : {false, true}) {
        SCOPED_TRACE(atTheEnd ? "deleted as the extraction ends" : "deleted as the extraction begins");
        deleteAsTheExtractionEnds = atTheEnd;
        app->importFiles({QString::fromStdString(video.string())});
        ASSERT_TRUE(waitUntil([&] { return app->currentTask()->hasEnded(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(app->documents().empty());
        EXPECT_EQ(speech->transcribeCalls, 0) << "nothing is recognized for a deleted document";
        EXPECT_EQ(filesIn(dataPath("Media")), std::vector<std::string>{});
        EXPECT_TRUE(fs::is_empty(folder / "tmp")) << "the extracted audio and its folder are gone";
        EXPECT_EQ(app->status(), AppStatus::idle());
        for (const auto &status : log.seen)
            EXPECT_FALSE(status.isFailed()) << describe(status).toStdString();
    }
}

TEST_F(AppModelTest, ReconnectingRemovesThePreviousFileOnlyWhenTheLibraryOwnedIt) {
    AppModel &app = model();
    // previous writes the file the document points at before reconnecting, named after its id
    // where the library would put it. previousRemoved says whether reconnecting must delete that
    // file. Only the three files under the data folder are the library's to remove.
    struct Case {
        const char *name;
        std::function<fs::path(const QUuid &)> previous;
        bool previousRemoved;
    };
    const std::vector<Case> cases = {
        {"live recording in the media folder",
         [&](const QUuid &id) { return folder.write("data/Quillon/Media/" + mediaName("Live-", id, ".caf"), "old"); },
         true},
        {"recoverable recording",
         [&](const QUuid &id) {
             return folder.write("data/Quillon/Recoverable Live Recordings/" + mediaName("Live-", id, ".caf"), "old");
         },
         true},
        {"import copy of another type",
         [&](const QUuid &id) { return folder.write("data/Quillon/Media/" + mediaName("Import-", id, ".mp3"), "old"); },
         true},
        {"the user's own file", [&](const QUuid &) { return folder.write("input/mine.mp3", "the user's"); }, false},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        // A new document per case gives a new id, so the names of one case never meet those of
        // another.
        TranscriptDocument document = documentWithSegments("Doc", {"a"});
        const fs::path previous = item.previous(document.id);
        document.sourceURL = QUrl::fromLocalFile(QString::fromStdString(previous.string()));
        app.setDocuments({document});
        const QString chosen = makeAudio("replacement.wav");
        // reconnectMedia takes the replacement from the chooser's queued answers.
        chooser->answers.push_back(chosen);
        app.reconnectMedia(document.id);
        // Waiting for idle or failed ends at the first outcome, so a failure is reported at once
        // by the check below instead of running into the wait's limit.
        ASSERT_TRUE(waitUntil([&] { return app.status().isIdle() || app.status().isFailed(); }));
        EXPECT_EQ(app.status(), AppStatus::idle());
        // The copy takes the chosen file's extension: a chosen WAV gives Import-<ID>.wav in Media,
        // whatever the previous file's type was.
        const fs::path copy = dataPath("Media/" + mediaName("Import-", document.id, ".wav"));
        EXPECT_EQ(app.document(document.id)->sourceURL, QUrl::fromLocalFile(QString::fromStdString(copy.string())));
        EXPECT_TRUE(fs::exists(copy));
        EXPECT_EQ(fs::exists(previous), !item.previousRemoved);
        EXPECT_TRUE(fs::exists(chosen.toStdString()));
        // The player is handed the new copy.
        EXPECT_EQ(playback->loadedURL, app.document(document.id)->sourceURL);
        fs::remove(copy);
    }
}

TEST_F(AppModelTest, DeletingADocumentOrReplacingItsMediaRemovesItsCopiesForPlayback) {
    AppModel &app = model();
    TranscriptDocument kept = documentWithSegments("Kept", {"a"});
    TranscriptDocument changed = documentWithSegments("Changed", {"b"});
    changed.sourceURL = QUrl::fromLocalFile(makeAudio("changed.wav"));
    app.setDocuments({changed, kept});
    // copyOf names a playback copy after the document's id with the given ending. An ending that
    // starts with a dot keeps the dot in front, so ".-0123456789abcdef.1234.partial" becomes
    // ".<ID>-0123456789abcdef.1234.partial", a hidden file like the one an interrupted copy
    // leaves.
    const auto copyOf = [&](const TranscriptDocument &document, const std::string &name) {
        const std::string id = document.id.toString(QUuid::WithoutBraces).toUpper().toStdString();
        return folder.write("data/Quillon/Playback Copies/" + std::string(name.starts_with('.') ? "." : "") + id +
                                (name.starts_with('.') ? name.substr(1) : name),
                            "copy");
    };
    // The other document's copy, which neither the reconnect nor the deletion below may touch.
    const fs::path keptCopy = copyOf(kept, "-0123456789abcdef.mp4");
    // A finished copy, and one a process that ended mid-copy left behind.
    fs::path finished = copyOf(changed, "-0123456789abcdef.mp4");
    const fs::path partial = copyOf(changed, ".-0123456789abcdef.1234.partial");

    chooser->answers.push_back(makeAudio("replacement.wav"));
    // Replacing changed's media must remove both its finished copy and its partial copy.
    app.reconnectMedia(changed.id);
    ASSERT_TRUE(waitUntil([&] { return app.status().isIdle() || app.status().isFailed(); }));
    EXPECT_EQ(app.status(), AppStatus::idle());
    EXPECT_FALSE(fs::exists(finished)) << "the copy of the replaced media";
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_TRUE(fs::exists(keptCopy));

    // A fresh copy for the new media, to show that deleting the document removes copies too.
    finished = copyOf(changed, "-fedcba9876543210.ogg");
    // Passes the model's current document, whose media the reconnect changed, not the stale local
    // one.
    app.deleteDocuments(*app.document(changed.id));
    EXPECT_FALSE(fs::exists(finished)) << "the copy of the deleted document's media";
    EXPECT_TRUE(fs::exists(keptCopy));
}

TEST_F(AppModelTest, ImportingANamedPipeIsRefusedAtOnceWithAClearMessage) {
    AppModel &app = model();
    const fs::path pipe = folder / "input" / "pipe.wav";
    fs::create_directories(pipe.parent_path());
    // mkfifo makes a named pipe with an audio extension. Opening it for reading blocks until a
    // writer opens it, so an import that opened it like a file would hang.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    app.importFiles({QString::fromStdString(pipe.string())});
    // Ten seconds is the limit; a road that has not ended by then is taken as blocked.
    const bool ended = waitUntil([&] { return app.currentTask()->hasEnded(); }, std::chrono::seconds(10));
    if (!ended) {
        // Let the road blocked on the pipe go, so that the model can be destroyed.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    ASSERT_TRUE(ended) << "the import blocks on the pipe";
    QCoreApplication::processEvents();
    ASSERT_TRUE(app.status().isFailed());
    // The message must name the file and say why it was refused.
    EXPECT_TRUE(app.status().message.contains("pipe.wav")) << app.status().message.toStdString();
    EXPECT_TRUE(app.status().message.contains("it is a named pipe")) << app.status().message.toStdString();
    EXPECT_EQ(filesIn(dataPath("Media")), std::vector<std::string>{});
    EXPECT_EQ(speech->transcribeCalls, 0);
}

// A reconnect copy that completes while the application quits is either the document's media
// (the file the library kept before removed) or gone: never a file in Media that nobody names.
TEST_F(AppModelTest, QuittingAsAReconnectCopyCompletesLeavesNoUnreferencedMedia) {
    AppModel &app = model();
    TranscriptDocument document = documentWithSegments("Doc", {"a"});
    // The document's current media is a library-owned import copy, which a successful reconnect
    // removes.
    const fs::path previous = folder.write("data/Quillon/Media/" + mediaName("Import-", document.id, ".mp3"), "old");
    document.sourceURL = QUrl::fromLocalFile(QString::fromStdString(previous.string()));
    app.setDocuments({document});
    // Large enough that flushing the copy to disk takes a while: the quit comes during that flush.
    const std::uintmax_t size = 16u << 20;
    const fs::path chosen = folder.write("input/replacement.wav", std::string(size, 'a'));
    chooser->answers.push_back(QString::fromStdString(chosen.string()));
    app.reconnectMedia(document.id);
    // True once a .partial in Media has reached the full size or the finished .wav is there. At
    // that point all bytes are written, but the copy may not yet be in place.
    const auto copyWritten = [&] {
        for (const auto &entry : fs::directory_iterator(dataPath("Media"))) {
            const std::string name = entry.path().filename().string();
            if ((name.ends_with(".partial") && fs::file_size(entry.path()) == size) || name.ends_with(".wav"))
                return true;
        }
        return false;
    };
    // Polls every 200 microseconds for at most 20 seconds. If the copy never shows up in time, the
    // quit comes anyway and the checks must still hold.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!copyWritten() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    // shutdown stores the documents; storedDocuments reads back what it wrote.
    app.shutdown();

    const std::vector<TranscriptDocument> stored = storedDocuments();
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_TRUE(stored.front().sourceURL.has_value());
    const fs::path named = stored.front().sourceURL->toLocalFile().toStdString();
    EXPECT_TRUE(fs::exists(named)) << "the file the document names is never removed";
    // Media may hold nothing but the file the stored document names.
    EXPECT_EQ(unreferencedFiles(stored, {dataPath("Media")}), std::vector<std::string>{});
    // When the new copy won, the document names the full-size Import-<ID>.wav and the old MP3 is
    // gone. Otherwise it still names the old file, which the check above found present.
    if (named != previous) {
        EXPECT_EQ(named, dataPath("Media/" + mediaName("Import-", document.id, ".wav")));
        EXPECT_EQ(fs::file_size(named), size);
        EXPECT_FALSE(fs::exists(previous)) << "the new copy replaces the file the library kept";
    }
    EXPECT_EQ(fs::file_size(chosen), size) << "the user's file is never touched";
}
