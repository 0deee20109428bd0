/*
 * Tests the application model against the fixture's fakes and test folder: defaults and settings,
 * change signals and saving, how selection pauses playback, how the transcript store is loaded and
 * written, and what is done with unreadable or newer-version store files. It also covers which
 * failure status stays showing, writing pending edits on quit, keeping non-finite times out of the
 * store, search, edits and deletion. Most tests use `restart()` to read what an earlier model
 * wrote, and `storedDocuments()` after `shutdown()` to see what reached the disk.
 */
#include "AppModelFixture.h"
#include "EventLoopWaiting.h"

#include "QuillonDesk/App/RoadTask.h"
#include "QuillonDesk/Model/TranscriptJSONEncoder.h"
#include "testing/FileContents.h"

#include <QSettings>
#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include <fstream>

using namespace quillon;
using namespace quillon::tests;
namespace fs = std::filesystem;

TEST_F(AppModelTest, StartsWithDefaultsAndTheRecognitionLanguageChosenFromThePreferredOnes) {
    AppModel &app = model();
    EXPECT_TRUE(app.documents().empty());
    EXPECT_TRUE(app.selection().isNull());
    EXPECT_EQ(app.status(), AppStatus::idle());
    EXPECT_EQ(app.exportFormat(), ExportFormat::txt);
    EXPECT_EQ(app.selectedSummaryStyle(), SummaryStyle::shortBrief);
    EXPECT_EQ(app.selectedLanguageCode(), "sv-SE");
    // Starting creates the Media folder, but the store file only appears once something is
    // written.
    EXPECT_TRUE(fs::is_directory(dataPath("Media")));
    EXPECT_FALSE(fs::exists(dataPath("transcripts.json"))) << "a first start writes nothing";
}

TEST_F(AppModelTest, EngineChoicesAreReadFromTheSettingsAndWrittenOnEveryAssignment) {
    struct Case {
        std::optional<QString> stored;
        AITextEngine engine;
    };
    // Without a (valid) stored choice the downloaded model writes: this computer has no system model.
    for (const auto &item : {Case{std::nullopt, AITextEngine::downloaded}, Case{"Apple Intelligence", AITextEngine::apple},
                             Case{"something else", AITextEngine::downloaded},
                             Case{"Downloaded local model", AITextEngine::downloaded}}) {
        // Settings are cleared for each case so that an earlier case's value cannot decide this
        // one, and `restart()` makes the model read the value again at start.
        QSettings().clear();
        if (item.stored)
            QSettings().setValue("ai.textEngine", *item.stored);
        EXPECT_EQ(restart().aiTextEngine(), item.engine) << item.stored.value_or("absent").toStdString();
    }
    QSettings().clear();
    QSettings().setValue("transcription.engine", "Whisper");
    AppModel &app = restart();
    EXPECT_EQ(app.transcriptionEngine(), TranscriptionEngine::whisper);

    QSignalSpy changed(&app, &AppModel::transcriptionEngineChanged);
    // With the key removed, an assignment of the engine already in use emits no signal but still
    // writes the key back.
    QSettings().remove("transcription.engine");
    app.setTranscriptionEngine(TranscriptionEngine::whisper);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(QSettings().value("transcription.engine").toString(), "Whisper") << "written even when equal";
    app.setAITextEngine(AITextEngine::downloaded);
    EXPECT_EQ(QSettings().value("ai.textEngine").toString(), "Downloaded local model");
}

TEST_F(AppModelTest, AssigningEqualValuesAnnouncesNothingButDocumentsAreStillSaved) {
    AppModel &app = model();
    app.setDocuments({documentWithSegments("One", {"Hello"})});
    QSignalSpy documents(&app, &AppModel::documentsChanged);
    QSignalSpy search(&app, &AppModel::searchTextChanged);
    QSignalSpy status(&app, &AppModel::statusChanged);
    // The store file is removed first, so its presence after shutdown shows that the equal
    // `setDocuments` still saved.
    fs::remove(dataPath("transcripts.json"));
    app.setDocuments(app.documents());
    app.setSearchText("");
    app.setStatus(AppStatus::idle());
    EXPECT_EQ(documents.count(), 0);
    EXPECT_EQ(search.count(), 0);
    EXPECT_EQ(status.count(), 0);
    app.setStatus(AppStatus::transcribing(0.5));
    app.setStatus(AppStatus::transcribing(0.5));
    // transcribing(0.5) twice counts once; transcribing() with no fraction is a different status,
    // so the count reaches 2.
    app.setStatus(AppStatus::transcribing());
    EXPECT_EQ(status.count(), 2);
    app.shutdown();
    EXPECT_EQ(storedDocuments().size(), 1u) << "the equal assignment still wrote the store";
}

TEST_F(AppModelTest, SelectionPausesPlaybackUnlessThePlayerHoldsTheNewSelection) {
    AppModel &app = model();
    const auto first = documentWithSegments("First", {"a"});
    const auto second = documentWithSegments("Second", {"b"});
    app.setDocuments({first, second});
    // The counter is reset so that only the pauses caused by the selections below are counted.
    playback->pauses = 0;
    app.setSelection(first.id);
    EXPECT_EQ(playback->pauses, 1) << "nothing loaded: any new selection pauses";
    app.setSelection(first.id);
    EXPECT_EQ(playback->pauses, 1) << "the same selection does nothing";
    // Loading through the service's own operation is faked, so read the real field: no player
    // holds a document in these tests, and a change to none while none is loaded does not pause.
    app.setSelection({});
    EXPECT_EQ(playback->pauses, 1);
}

TEST_F(AppModelTest, AStoreThatLoadsIsWrittenBackAndItsFirstDocumentSelected) {
    {
        // The braces end the use of this reference before `restart()` replaces the model and loads
        // what it saved.
        AppModel &app = model();
        app.setDocuments({documentWithSegments("Newest", {"a"}), documentWithSegments("Older", {"b"})});
    }
    AppModel &app = restart();
    ASSERT_EQ(app.documents().size(), 2u);
    EXPECT_EQ(app.selection(), app.documents().front().id);
    EXPECT_EQ(app.selectedDocument()->title, "Newest");
}

TEST_F(AppModelTest, AnUnreadableStoreIsReportedKeptAsideAndNotOverwritten) {
    // A truncated JSON array stands in for the store.
    folder.write("data/Quillon/transcripts.json", "[{\"id\":");
    AppModel &app = model();
    EXPECT_TRUE(app.documents().empty());
    ASSERT_TRUE(app.status().isFailed());
    EXPECT_TRUE(app.status().message.contains("transcripts.json.unreadable-")) << app.status().message.toStdString();
    app.setDocuments({documentWithSegments("New", {"a"})});
    app.shutdown();
    int setAside = 0;
    // Every set-aside file is counted and must hold the original bytes unchanged; exactly one is
    // expected.
    for (const auto &entry : fs::directory_iterator(dataPath("")))
        if (entry.path().filename().string().starts_with("transcripts.json.unreadable-")) {
            ++setAside;
            std::ifstream in(entry.path());
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[{\"id\":");
        }
    EXPECT_EQ(setAside, 1);
    EXPECT_EQ(storedDocuments().at(0).title, "New");
}

namespace {

/// The files beside the store whose names start with `prefix`.
std::vector<fs::path> filesStartingWith(const fs::path &folder, const std::string &prefix) {
    // Lists the directory once; the order is whatever `directory_iterator` yields.
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix))
            found.push_back(entry.path());
    return found;
}

} // namespace

TEST_F(AppModelTest, AnUnreadableStoreIsSetAsideAtLoadWhereTheMessageSaysEvenWithoutAChange) {
    // This one is truncated inside a value rather than after a key, so a second unreadable form is
    // covered.
    const std::string unreadable = "[{\"id\": 12";
    folder.write("data/Quillon/transcripts.json", unreadable);
    AppModel &app = model();
    ASSERT_TRUE(app.status().isFailed());
    const auto setAside = filesStartingWith(dataPath(""), "transcripts.json.unreadable-");
    ASSERT_EQ(setAside.size(), 1u) << "kept aside at once, before anything else happens";
    EXPECT_EQ(testsupport::readFile(setAside[0]), unreadable);
    EXPECT_TRUE(app.status().message.contains(QString::fromStdString(setAside[0].string())))
        << app.status().message.toStdString();
    // The store file is moved aside, not copied, so no store is left in place.
    EXPECT_FALSE(fs::exists(dataPath("transcripts.json")));

    // Restarting without a change must neither set the file aside again nor report the failure
    // again.
    AppModel &restarted = restart(); // quitting without a change
    EXPECT_EQ(filesStartingWith(dataPath(""), "transcripts.json.unreadable-"), setAside);
    EXPECT_EQ(testsupport::readFile(setAside[0]), unreadable);
    EXPECT_EQ(restarted.status(), AppStatus::idle()) << "the next start is a first start, told nothing again";
}

TEST_F(AppModelTest, AStoreWrittenByANewerVersionIsKeptAsideBeforeTheFirstWriteAndTheUserToldWhereOnce) {
    // The store starts as this version's encoding of one document, and then fields this version
    // does not know are added to it.
    nlohmann::json file = nlohmann::json::parse(
        makeTranscriptJSONEncoder().encode(std::vector{documentWithSegments("From a newer version", {"Hello"})})
            .toStdString());
    // An extra `chapters` array on the document and a `words` array on its segment make the file
    // look written by a newer version.
    file[0]["chapters"] = nlohmann::json::array({{{"title", "Opening"}, {"startTime", 0}}});
    file[0]["segments"][0]["words"] = nlohmann::json::array({"Hello"});
    const std::string written = file.dump(2);
    folder.write("data/Quillon/transcripts.json", written);

    AppModel &app = model();
    ASSERT_EQ(app.documents().size(), 1u) << "what this version knows is loaded";
    EXPECT_EQ(app.documents()[0].title, "From a newer version");
    const auto keptAside = filesStartingWith(dataPath(""), "transcripts.json.newer-version-");
    ASSERT_EQ(keptAside.size(), 1u);
    EXPECT_EQ(testsupport::readFile(keptAside[0]), written) << "the file as the newer version wrote it";
    ASSERT_TRUE(app.status().isFailed());
    EXPECT_TRUE(app.status().message.contains(QString::fromStdString(keptAside[0].string())))
        << app.status().message.toStdString();
    app.shutdown();
    // The rewritten store drops the unknown `chapters` field while keeping the document.
    EXPECT_EQ(testsupport::readFile(dataPath("transcripts.json")).find("chapters"), std::string::npos)
        << "the start-up write keeps this version's format";
    EXPECT_EQ(storedDocuments().at(0).title, "From a newer version");

    AppModel &restarted = restart();
    EXPECT_EQ(restarted.status(), AppStatus::idle()) << "told once";
    EXPECT_EQ(filesStartingWith(dataPath(""), "transcripts.json.newer-version-"), keptAside);
}

TEST_F(AppModelTest, AStoreFailureLeavesAnotherRoadsMorePreciseFailureShowing) {
    AppModel &app = model();
    // Throwing from the recognizer makes the import fail with this message as its status.
    speech->onTranscribe = [](const QString &, const SpeechService::UpdateHandler &, std::stop_token) {
        throw std::runtime_error("The recognizer could not read the audio: No space left on device");
    };
    app.importFiles({makeAudio("full.wav")});
    ASSERT_TRUE(waitUntil([&] { return app.currentTask()->hasEnded(); }));
    ASSERT_TRUE(app.status().isFailed());
    const AppStatus importFailure = app.status();

    // The store fails next: a folder stands where its file goes. The import's own write may still
    // be renaming its file into place, so the folder goes in once no file comes back.
    std::error_code placed;
    // The removal and creation are retried while creation meets an existing file, because the
    // import's write may rename its file back in between; on success `placed` holds no error.
    do {
        fs::remove(dataPath("transcripts.json"));
    } while (!fs::create_directory(dataPath("transcripts.json"), placed) && placed == std::errc::file_exists);
    ASSERT_FALSE(placed) << placed.message();
    app.renameDocument(QStringLiteral("Renamed while the disk is full"));
    // The rename triggers a store write that fails against the folder.
    ASSERT_TRUE(waitUntil([&] { return app.lastStoreWriteFailure().has_value(); }));
    // Delivers any status change posted by the failed write, so the comparison below sees it.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(app.status(), importFailure) << describe(app.status()).toStdString();
}

TEST_F(AppModelTest, QuittingWritesEveryPendingChange) {
    AppModel &app = model();
    app.setDocuments({documentWithSegments("Doc", {"first"})});
    const QUuid id = app.documents().front().id;
    const QUuid segment = app.documents().front().segments.front().id;
    // 200 quick edits of one segment; shutdown must still write the last one, "typed 199".
    for (int keystroke = 0; keystroke < 200; ++keystroke)
        app.updateSegmentText(QStringLiteral("typed %1").arg(keystroke), segment, id);
    app.shutdown();
    EXPECT_EQ(storedDocuments().at(0).segments.at(0).text, "typed 199");
}

TEST_F(AppModelTest, TimesThatAreNotFiniteNeverReachTheStore) {
    AppModel &app = model();
    TranscriptDocument document = documentWithSegments("Doc", {"a"});
    // NaN, infinity and, below, negative infinity are each expected to be stored as 0 without a
    // failed status.
    document.duration = std::numeric_limits<double>::quiet_NaN();
    document.segments[0].endTime = std::numeric_limits<double>::infinity();
    app.setDocuments({document});
    app.modifyDocument(document.id, [](TranscriptDocument &stored) { stored.duration = -std::numeric_limits<double>::infinity(); });
    app.shutdown();
    EXPECT_FALSE(app.status().isFailed());
    const auto stored = storedDocuments();
    EXPECT_EQ(stored.at(0).duration, 0);
    EXPECT_EQ(stored.at(0).segments.at(0).endTime, 0);
}

TEST_F(AppModelTest, SearchMatchesTitlesAndJoinedSegmentTextsIgnoringCase) {
    AppModel &app = model();
    app.setDocuments({documentWithSegments("Board Meeting", {"budget"}),
                      documentWithSegments("Interview", {"end of one", "start of next"}),
                      documentWithSegments("Empty", {})});
    const auto titles = [&](const QString &text) {
        app.setSearchText(text);
        QStringList found;
        for (const auto &document : app.filteredDocuments())
            found << document.title;
        return found;
    };
    // An empty search returns every document in order, including one with no segments.
    EXPECT_EQ(titles(""), (QStringList{"Board Meeting", "Interview", "Empty"}));
    EXPECT_EQ(titles("meeting"), QStringList{"Board Meeting"});
    EXPECT_EQ(titles("BUDGET"), QStringList{"Board Meeting"});
    // "one start" finds nothing but "one\n\nstart" finds the Interview, so its segment texts are
    // searched as "end of one\n\nstart of next".
    EXPECT_EQ(titles("one start"), QStringList{});
    EXPECT_EQ(titles("one\n\nstart"), QStringList{"Interview"});
    // Three spaces match neither title nor text, so blank searches are not trimmed into match-all.
    EXPECT_EQ(titles("   "), QStringList{}) << "blanks are searched for as they are";
}

TEST_F(AppModelTest, EditsChangeTheRightDocumentAndSaveEachTime) {
    AppModel &app = model();
    TranscriptDocument document = documentWithSegments("Doc", {"one", "two", "three"});
    document.upsertSummary("summary", SummaryStyle::shortBrief, std::nullopt, std::nullopt);
    app.setDocuments({document, documentWithSegments("Other", {"x"})});
    const QUuid id = document.id;
    const auto segment = [&](int index) { return app.document(id)->segments.at(index).id; };

    // No document is selected yet, so this first assignment changes nothing.
    app.assignSpeaker(segment(0), "Anna");
    EXPECT_EQ(app.document(id)->segments[0].speaker, "Speaker 1") << "nothing selected: no change";
    app.setSelection(id);
    app.assignSpeaker(segment(0), "Anna");
    EXPECT_EQ(app.document(id)->segments[0].speaker, "Anna");

    // Writing back the same text leaves the summaries in place.
    app.updateSegmentText("one", segment(0), id);
    EXPECT_TRUE(app.document(id)->summaries.has_value()) << "the same text keeps the summaries";
    EXPECT_EQ(app.segmentText(segment(1), id), "two");
    EXPECT_EQ(app.segmentText(QUuid::createUuid(), id), std::nullopt);

    // A random id matches no segment, so the summaries stay; deleting a real segment then clears
    // them.
    app.deleteSegment(QUuid::createUuid());
    EXPECT_TRUE(app.document(id)->summaries.has_value()) << "an unknown segment keeps the summaries";
    app.deleteSegment(segment(2));
    EXPECT_EQ(app.document(id)->segments.size(), 2u);
    EXPECT_FALSE(app.document(id)->summaries.has_value());

    // A blank new name is ignored and a padded one is trimmed, while a document title is kept
    // exactly as given, even empty.
    app.renameSpeaker("Speaker 1", "   ");
    EXPECT_EQ(app.document(id)->segments[1].speaker, "Speaker 1");
    app.renameSpeaker("Speaker 1", "  Bo ");
    EXPECT_EQ(app.document(id)->segments[1].speaker, "Bo");
    app.renameDocument("  spaced  ");
    EXPECT_EQ(app.document(id)->title, "  spaced  ");
    app.renameDocument("");
    EXPECT_EQ(app.document(id)->title, "");

    app.shutdown();
    EXPECT_EQ(storedDocuments().at(0).segments.at(1).speaker, "Bo");
}

TEST_F(AppModelTest, DeletingRemovesOnlyFilesTheLibraryOwnsAndMovesTheSelectionToTheFirst) {
    // Files inside the library's Media and recoverable-recordings folders, one outside it, and a
    // link in Media that points outside.
    const auto media = folder.write("data/Quillon/Media/Import-A.mp3", "a");
    const auto recovered = folder.write("data/Quillon/Recoverable Live Recordings/Live-B.caf", "b");
    const auto outside = folder.write("input/user.mp3", "user's own");
    const auto store = dataPath("transcripts.json");
    fs::create_symlink(outside, dataPath("Media/link-to-user.mp3"));

    struct Case {
        const char *name;
        QUrl url;
        fs::path file;
        bool deleted;
    };
    const auto url = [](const fs::path &path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); };
    // Only the media copy and the recoverable recording may be deleted; a path leading outside,
    // through `..` or a link, and the Media folder itself must survive.
    const std::vector<Case> cases = {
        {"media copy", url(media), media, true},
        {"recoverable recording", url(recovered), recovered, true},
        {"user's file outside", url(outside), outside, false},
        {"dot-dot out of the media folder", url(dataPath("Media/../transcripts.json")), store, false},
        {"link in the media folder to a file outside", url(dataPath("Media/link-to-user.mp3")), outside, false},
        {"the media folder itself", url(dataPath("Media")), dataPath("Media"), false},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        // The model of the previous case (restart replaces it): its store file must exist before
        // the hostile paths point at it.
        AppModel &previous = model();
        previous.saveDocuments();
        previous.shutdown();
        ASSERT_TRUE(fs::exists(store));
        AppModel &fresh = restart();
        TranscriptDocument document = documentWithSegments(item.name, {"x"});
        document.sourceURL = item.url;
        // "Keep" sits before the deleted document, so the selection is expected to move to it.
        fresh.setDocuments({documentWithSegments("Keep", {"y"}), document});
        fresh.setSelection(document.id);
        fresh.deleteDocuments(document);
        // Deleted files must be gone, and every protected path must still exist.
        EXPECT_EQ(fs::exists(item.file), !item.deleted);
        ASSERT_EQ(fresh.documents().size(), 1u);
        EXPECT_EQ(fresh.selection(), fresh.documents().front().id);
    }
    AppModel &last = model();
    // Deleting the only remaining document leaves no selection.
    last.deleteDocuments(last.documents().front());
    EXPECT_TRUE(last.selection().isNull());
}
