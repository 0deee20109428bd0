// Quitting the desktop application as `main` runs it, in a child process of its own (the
// application object, its data folder and the end of the process are process-wide).
#include "../FakeLlamaCli.cpp"
#include "../SpeechEngineStubs.cpp"
#include "ApplicationChild.h"

#include "../AppModelFixture.h"
#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/DesktopApplication.h"
#include "QuillonDesk/App/MenuCommands.h"
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Model/TranscriptJSONDecoder.h"
#include "QuillonDesk/Model/TranscriptJSONEncoder.h"
#include "QuillonDesk/Services/SpeechService.h"
#include "QuillonDesk/Speech/KokoroSpeechService.h"
#include "QuillonDesk/Views/MainWindow.h"

#include "platform/media/ReplayAudioInputBackend.h"
#include "platform/process/ChildProcess.h"
#include "testing/FileContents.h"
#include "testing/MediaTools.h"
#include "testing/ProcessTable.h"
#include "testing/TemporaryDirectory.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillon;
using namespace quillon::tests;
namespace fs = std::filesystem;

namespace {

/// Writes a file when the process's static destructors run.
struct ExitMarker {
    // Where the destructor writes its note. The first test puts it at `folder / "marker"`, so a
    // file there after the child has ended shows that static destructors ran.
    fs::path file;
    // Runs only when the process destroys its static objects, which a normal return from `main` or
    // `std::exit` does. The first test expects the file to be absent, so the way the child ends
    // must skip this step.
    ~ExitMarker() { std::ofstream(file) << "static destructors ran"; }
};

/// The child: the application, an edit just before Quit, and the end `main` gives it.
[[noreturn]] void runApplication(const fs::path &folder) {
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A function-local static is destroyed only in the process's static teardown, never when
    // `runApplication` returns. Because it is built before the application, it would also be
    // destroyed after it.
    static ExitMarker marker{folder / "marker"};
    // No newline and no flush: stdout is a pipe here, so stdio keeps this text in its buffer. The
    // parent sees it only if the way the process ends flushes stdio, which the test checks.
    std::printf("output still buffered");
    // QApplication keeps references to `argc` and `argv`, so both must outlive `application`. They
    // live until `endProcess`, which never returns.
    int argc = 1;
    char name[] = "quillon";
    char *argv[] = {name, nullptr};
    // Declared outside the inner block so that the result survives the application's destruction
    // at the closing brace.
    int status = 0;
    {
        // The application is destroyed at the end of this block, before `endProcess`. The check on
        // the window's visibility below therefore runs while the window still exists.
        DesktopApplication application(argc, argv);
        // A zero-delay single shot runs once `exec` has started the event loop. The edit and the
        // Quit then happen inside the loop, with the edit made just before the command, so
        // whatever Quit writes must already include it.
        QTimer::singleShot(0, [&] {
            TranscriptDocument document;
            document.title = QStringLiteral("The last edit");
            // Replaces the model's documents with one document titled "The last edit", the text
            // the parent later looks for in transcripts.json.
            application.model().setDocuments({document});
            // Triggers the same action the Quit menu entry uses, so the quit path under test is
            // the user's.
            application.window().commands()->quit()->trigger();
        });
        // Returns when the event loop ends. Its value becomes the exit status, unless the check
        // below overrides it.
        status = application.exec();
        // A window still visible after the loop has ended turns the status into 3, which the
        // parent's failure message explains.
        if (application.window().isVisible())
            status = 3;
    }
    // Ends the process with `status`. `runApplication` is `[[noreturn]]`, so the forked child
    // never falls back into the parent's test code.
    DesktopApplication::endProcess(status);
}

} // namespace

// Forks by hand: the child runs the application, and the parent reads the child's stdout to the
// end, reaps it, then checks the store file, the flushed output and the marker.
TEST(DesktopApplicationQuit, TheLastEditIsWrittenAndTheProcessEndsWithoutTheLibrariesStaticDestructors) {
    testsupport::TemporaryDirectory folder("quillon-quit");
    // `output[1]` becomes the child's stdout, and the parent reads `output[0]`.
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Child branch: stdout is redirected into the pipe before the application prints anything.
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        runApplication(folder.path());
    }
    ::close(output[1]);
    std::string printed;
    char buffer[256];
    // Reads in 256-byte chunks until `read` returns 0. That happens once every write end is
    // closed, in practice when the child has ended.
    for (ssize_t count; (count = ::read(output[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<size_t>(count));
    ::close(output[0]);
    int status = 0;
    // Reaped only after the pipe is drained, so a child blocked on a full pipe cannot stall the
    // wait.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal fails here, before its exit code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the window was still shown after the event loop ended";
    // The title of the edit made just before Quit must appear in the store below XDG_DATA_HOME,
    // which shows that the quit wrote the model before the process ended.
    EXPECT_NE(testsupport::readFile(folder.path() / "data" / "Quillon" / "transcripts.json").find("The last edit"),
              std::string::npos)
        << "the edit made just before Quit is on disk";
    // Present only if the process's end flushed stdio's buffer into the pipe.
    EXPECT_NE(printed.find("output still buffered"), std::string::npos) << "buffered output is flushed";
    // The file is absent only if ExitMarker's destructor never ran.
    EXPECT_FALSE(fs::exists(folder.path() / "marker")) << "the libraries' static destructors are skipped";
}

namespace {

/// What the application keeps of its store: the documents in the file.
std::vector<TranscriptDocument> storedDocuments(const fs::path &folder) {
    // Decodes transcripts.json below the folder with the application's own decoder, giving what a
    // next start of the application would load.
    return TranscriptJSONDecoder().decodeDocuments(
        QByteArray::fromStdString(testsupport::readFile(folder / "data" / "Quillon" / "transcripts.json")));
}

// Counts matches that may overlap, because the search resumes one past each match: "aaa" searched
// for "aa" gives 2. Every caller passes a non-empty `part`.
std::size_t occurrences(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Lowers only the soft limit on file size and keeps the hard one. That is why the test can later
// raise the soft limit back to RLIM_INFINITY.
void setFileSizeLimit(rlim_t bytes) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // With SIGXFSZ ignored, a write that would grow a file past `bytes` fails with EFBIG ("File
    // too large") instead of killing the process.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

} // namespace

// Two cases, each in a fresh folder and its own child process: a failed write at Quit shows an
// alert, Quit asks once, and the user either quits without saving or goes back, frees space and
// quits again.
TEST(DesktopApplicationQuit, AStoreThatCannotBeWrittenAtQuitIsRetriedThenTheUserQuitsWithoutSavingOrGoesBack) {
    struct Case {
        const char *name;
        const char *choice;
    };
    for (const Case &item : {Case{"quit without saving", "quitWithoutSaving"}, Case{"go back, free space, quit", "goBack"}}) {
        SCOPED_TRACE(item.name);
        testsupport::TemporaryDirectory folder("quillon-quit");
        TranscriptDocument kept;
        kept.title = QStringLiteral("Saved before the disk filled");
        // The exact bytes first written to the store. Their size sets the limit later, and the
        // quit-without-saving case compares the file with them byte for byte.
        const std::string stored = TranscriptJSONEncoder().encode(std::vector{kept}).toStdString();
        const fs::path store = folder.write("data/Quillon/transcripts.json", stored);
        // 40000 characters make the encoded store grow by far more than the 4096 bytes of slack
        // allowed, so every write of the rename fails.
        const QString longTitle(40000, QLatin1Char('t'));

        // The lambda runs in the forked child, so its references point into the child's own copy
        // of this stack frame.
        ApplicationChild child([&] {
            useFolders(folder.path());
            int argc = 1;
            char name[] = "quillon";
            char *argv[] = {name, nullptr};
            DesktopApplication application(argc, argv);
            AppModel &model = application.model();
            const std::string choice = item.choice;
            // Makes "go back" the answer only the first time. Any later question gets
            // quitWithoutSaving, so the child cannot loop.
            bool wentBack = false;
            // Each box is printed as one line, "name: text informative", which the parent's checks
            // search.
            answerMessageBoxes([&](QMessageBox &box) -> std::optional<QString> {
                say(box.objectName().toStdString() + ": " + box.text().toStdString() + " " +
                    box.informativeText().toStdString());
                // The failure alert comes after the rename's write fails. The Quit is queued so
                // that it runs after this box has closed, not inside its event loop.
                if (box.objectName() == QLatin1String("failureAlert")) {
                    // The user reads the alert, then quits.
                    QTimer::singleShot(0, [&] { application.window().commands()->quit()->trigger(); });
                    return QStringLiteral("failureAlertOK");
                }
                // Every box other than the first unsaved-changes question in the goBack case is
                // answered quitWithoutSaving.
                if (box.objectName() != QLatin1String("unsavedChangesQuestion") || choice != "goBack" || wentBack)
                    return QStringLiteral("quitWithoutSaving");
                wentBack = true;
                // Runs after the question has closed: it reports whether the window came back,
                // lifts the file-size limit so the next write can succeed, and quits again.
                QTimer::singleShot(0, [&] {
                    say(std::string("back: window shown ") + (application.window().isVisible() ? "yes" : "no"));
                    // Space was freed: the next Quit can write.
                    setFileSizeLimit(RLIM_INFINITY);
                    application.window().commands()->quit()->trigger();
                });
                return QStringLiteral("goBack");
            });
            // Set up inside the event loop: SIGXFSZ is ignored so that oversized writes fail with
            // an error. The limit leaves room to rewrite the file as it is, but not to write the
            // renamed document.
            QTimer::singleShot(0, [&] {
                // The store file may not grow past this, and the edit needs more: every write of
                // it fails, as on a full disk.
                ::signal(SIGXFSZ, SIG_IGN);
                setFileSizeLimit(stored.size() + 4096);
                // Ignoring SIGXFSZ and setting the limit come first, so the write that follows
                // this rename already meets the limit.
                model.renameDocument(longTitle);
            });
            return application.exec();
        });
        // Reads all output to end-of-file, then reaps the child, so `output()` is complete for the
        // checks below.
        const int end = child.wait();
        const std::string &said = child.output();
        ASSERT_TRUE(WIFEXITED(end)) << describeEnd(end) << "\n" << said;
        EXPECT_EQ(WEXITSTATUS(end), 0) << said;
        // The alert must carry the system's own text for EFBIG, and not a message made up for a
        // write that came up short.
        EXPECT_NE(said.find("failureAlert: The transcripts could not be saved: File too large"), std::string::npos)
            << "the system's reason, not a short count's \"Unknown error\":\n" << said;
        // Exactly one question in both cases: in goBack the second Quit writes successfully, so
        // nothing is unsaved and nothing asks again.
        EXPECT_EQ(occurrences(said, "unsavedChangesQuestion: "), 1u) << said;
        EXPECT_NE(said.find("unsavedChangesQuestion: The transcripts could not be saved: File too large"),
                  std::string::npos)
            << said;
        // Going back must show the window again, and the stored first document must then carry the
        // long title.
        if (std::string(item.choice) == "goBack") {
            EXPECT_NE(said.find("back: window shown yes"), std::string::npos) << said;
            EXPECT_TRUE(storedDocuments(folder.path()).at(0).title == longTitle) << "the next Quit wrote the edit";
        } else {
            // Quitting without saving leaves the store exactly as it was, with no truncated or
            // partly written file.
            EXPECT_EQ(testsupport::readFile(store), stored) << "the old file is left as it was";
        }
    }
}

// Four cases cross two ways a write can fail with whether anything changed after the failure. Quit
// must ask only when a change exists, quoting the system's reason.
TEST(DesktopApplicationQuit, TheQuitAsksOnlyAboutChangesThatAreNotOnDiskAndSaysWhyTheyCouldNotBeWritten) {
    enum class Obstacle { fullAtStart, readOnlyFolder };
    struct Case {
        const char *name;
        Obstacle obstacle;
        bool changed;
    };
    for (const Case &item : {Case{"full at start, nothing changed", Obstacle::fullAtStart, false},
                             Case{"full at start, a change", Obstacle::fullAtStart, true},
                             Case{"read-only data folder, nothing changed", Obstacle::readOnlyFolder, false},
                             Case{"read-only data folder, a change", Obstacle::readOnlyFolder, true}}) {
        SCOPED_TRACE(item.name);
        testsupport::TemporaryDirectory folder("quillon-quit");
        TranscriptDocument kept;
        kept.title = QStringLiteral("On disk");
        const std::string stored = TranscriptJSONEncoder().encode(std::vector{kept}).toStdString();
        const fs::path store = folder.write("data/Quillon/transcripts.json", stored);
        const fs::path dataFolder = store.parent_path();
        // Kept so the permissions can be restored as soon as the child ends, before any assertion
        // below can return early.
        const fs::perms writable = fs::status(dataFolder).permissions();
        // Owner read and search only: no file can be created or replaced in the data folder.
        if (item.obstacle == Obstacle::readOnlyFolder)
            fs::permissions(dataFolder, fs::perms::owner_read | fs::perms::owner_exec);

        ApplicationChild child([&] {
            useFolders(folder.path());
            if (item.obstacle == Obstacle::readOnlyFolder) {
                // Without this, a child running as root would bypass the folder's permission bits
                // and the write would succeed.
                obeyFilePermissions();
            } else {
                // The store file may not grow to its own size: the list read at start cannot be
                // written back, as on a disk that is full.
                ::signal(SIGXFSZ, SIG_IGN);
                // Half the stored size: even writing back the unchanged list read at start fails.
                setFileSizeLimit(stored.size() / 2);
            }
            int argc = 1;
            char name[] = "quillon";
            char *argv[] = {name, nullptr};
            DesktopApplication application(argc, argv);
            AppModel &model = application.model();
            // Failure alerts are acknowledged, and any other box is answered quitWithoutSaving.
            answerMessageBoxes([](QMessageBox &box) -> std::optional<QString> {
                say(box.objectName().toStdString() + ": " + box.text().toStdString() + " " +
                    box.informativeText().toStdString());
                if (box.objectName() == QLatin1String("failureAlert"))
                    return QStringLiteral("failureAlertOK");
                return QStringLiteral("quitWithoutSaving");
            });
            // Polls every 20 ms until the model reports a failed store write. The optional change
            // and the Quit come only after that, so Quit always follows a failure the application
            // already knows about.
            QTimer failed;
            QObject::connect(&failed, &QTimer::timeout, [&] {
                const std::optional<QString> reason = model.lastStoreWriteFailure();
                if (!reason)
                    return;
                failed.stop();
                say("write failed: " + reason->toStdString());
                // Only the changed cases rename a document, creating a change that is not on disk
                // when Quit runs.
                if (item.changed)
                    model.renameDocument(QStringLiteral("Renamed where it cannot be written"));
                application.window().commands()->quit()->trigger();
            });
            failed.start(20);
            return application.exec();
        });
        // The permissions are restored right after this wait, whether or not the child ended
        // within 60 seconds.
        const std::optional<int> end = child.waitFor(std::chrono::seconds(60));
        fs::permissions(dataFolder, writable);
        ASSERT_TRUE(end) << "the application did not end\n" << child.output();
        const std::string &said = child.output();
        ASSERT_TRUE(WIFEXITED(*end)) << describeEnd(*end) << "\n" << said;
        EXPECT_EQ(WEXITSTATUS(*end), 0) << said;
        const std::optional<std::string> failure = ApplicationChild::lineIn(said, "write failed: ");
        ASSERT_TRUE(failure) << said;
        // The text after the prefix, so the question can be checked to quote this same reason word
        // for word.
        const std::string reason = failure->substr(std::string("write failed: ").size());
        EXPECT_FALSE(reason.empty());
        if (item.changed) {
            EXPECT_EQ(occurrences(said, "unsavedChangesQuestion: "), 1u) << said;
            const std::optional<std::string> question = ApplicationChild::lineIn(said, "unsavedChangesQuestion: ");
            ASSERT_TRUE(question) << said;
            // The question must begin with the fixed sentence followed by exactly the reason the
            // model reported.
            EXPECT_TRUE(question->starts_with("unsavedChangesQuestion: The transcripts could not be saved: " + reason))
                << *question;
            // The reason may be a permission error, so the question must not claim that the disk
            // is full.
            EXPECT_EQ(question->find("space"), std::string::npos) << "nothing says the disk is full:\n" << *question;
        } else {
            // A failed write with nothing changed since it must not lead to a question.
            EXPECT_EQ(occurrences(said, "unsavedChangesQuestion: "), 0u) << "nothing is unsaved:\n" << said;
        }
        // In all four cases the file keeps the bytes written before the child started.
        EXPECT_EQ(testsupport::readFile(store), stored) << "the file on disk is left as it was";
    }
}

namespace {

/// True when no process holds the data folder's lock (or there is no lock file).
bool dataFolderLockIsFree(const fs::path &folder) {
    // The lock file the application keeps in its data folder, named by
    // `DesktopApplication::lockFileName`.
    const fs::path file = folder / "data" / "Quillon" / DesktopApplication::lockFileName;
    if (!fs::exists(file))
        return true;
    // A file that cannot be opened counts as locked, so the check fails rather than passes.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A non-blocking exclusive flock on a fresh descriptor succeeds only when no other open file
    // holds a lock. Closing the descriptor then drops this probe's own lock.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

/// Speech made by espeak-ng, in a folder of its own while the object lives.
struct Speech {
    // Makes the WAV file with espeak-ng through MediaTools before any child is forked, so every
    // child replays the same file.
    explicit Speech(const std::string &text) { testsupport::MediaTools::speak(text, file, "en-us"); }
    // Declared before `file`: members are initialized in declaration order, so `folder` exists
    // when `file`'s initializer uses it.
    testsupport::TemporaryDirectory folder{"quillon-quit-speech"};
    fs::path file = folder / "speech.wav";
};

/// Child side: the desktop application with the real services and a microphone that replays
/// `speech` at its own pace.
std::function<AppServices()> servicesHearing(const fs::path &speech) {
    // Captures the path by value, because the function is called later, when the application
    // builds its services in the child.
    return [speech] {
        AppServices services = AppServices::standard();
        SpeechService::Dependencies dependencies;
        // The standard services, with only the microphone replaced by one that replays the file.
        dependencies.audioInputBackend = platform::media::ReplayAudioInputBackend::fromFile(speech, 1.0);
        services.speech = std::make_shared<SpeechService>(dependencies);
        return services;
    };
}

} // namespace

// Two cases times three signals gives six children. Each signal must end the application as Quit
// does, keep the live recording in the library and release the data folder's lock.
TEST(DesktopApplicationQuit, TerminationSignalsQuitAsTheQuitCommandDoesWhateverDialogIsUpAndTheRecordingIsKept) {
    QUILLON_REQUIRE_TOOL("espeak-ng");
    const Speech speech("good morning everybody, the recording goes on while the signal comes");
    struct Case {
        const char *name;
        /// The signal comes while the save dialog of a speech export asks for a destination.
        bool saveDialogUp;
    };
    for (const Case &item : {Case{"a recording runs", false},
                             Case{"a recording runs and the save dialog of a speech export is up", true}}) {
        // SIGTERM, SIGINT and SIGHUP are each sent to a fresh child in a fresh folder.
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(item.name) + ", " + ::strsignal(signal));
            testsupport::TemporaryDirectory folder("quillon-quit");
            ApplicationChild child([&] {
                useFolders(folder.path());
                int argc = 1;
                char name[] = "quillon";
                char *argv[] = {name, nullptr};
                DesktopApplication application(argc, argv, servicesHearing(speech.file));
                AppModel &model = application.model();
                TranscriptDocument spoken;
                spoken.title = QStringLiteral("To be spoken");
                // One segment gives the speech export some text to speak.
                spoken.segments.push_back(TranscriptSegment(0, 1.5, QStringLiteral("Read this aloud")));
                // Runs once the loop has started: the documents are set, then the language, then
                // live transcription begins listening to the replayed file.
                QTimer::singleShot(0, [&] {
                    model.setDocuments({spoken});
                    model.setSelectedLanguageCode(QStringLiteral("en-US"));
                    model.toggleLiveTranscription();
                });
                // Started only after Create is clicked. It prints "ready" once a file dialog is
                // the active modal widget, so the parent sends the signal while the dialog is up.
                QTimer saveDialog;
                QObject::connect(&saveDialog, &QTimer::timeout, [&] {
                    // Polled from inside the dialog's own event loop as well.
                    if (qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                        saveDialog.stop();
                        say("ready");
                    }
                });
                QTimer exporting;
                QTimer recording;
                // Waits until the live document holds at least half a second of audio. Then it
                // renames the document, prints its id, and either reports ready or begins the
                // speech export.
                QObject::connect(&recording, &QTimer::timeout, [&] {
                    const TranscriptDocument *live = model.document(model.liveDocumentID());
                    if (!live || live->duration < 0.5)
                        return;
                    recording.stop();
                    const QUuid id = live->id;
                    // The rename checks that an edit made to the live document during recording
                    // survives the signal's quit.
                    model.modifyDocument(id, [](TranscriptDocument &document) {
                        document.title = QStringLiteral("Named while recording");
                    });
                    say("recording " + id.toString(QUuid::WithoutBraces).toStdString());
                    if (!item.saveDialogUp) {
                        say("ready");
                        return;
                    }
                    // Export › Corrected Text as Speech… › Create M4A…, as the user chooses them
                    // once the toolbar offers them.
                    model.setSelection(spoken.id);
                    exporting.start(20);
                });
                // Waits until the menu entry is enabled, opens the sheet once, waits for an
                // enabled Create button, clicks it, then starts watching for the save dialog.
                QObject::connect(&exporting, &QTimer::timeout, [&] {
                    auto *menuEntry = application.window().findChild<QAction *>(QStringLiteral("exportSpeechAudio"));
                    if (!menuEntry->isEnabled())
                        return;
                    if (!model.isSpeechAudioExportPresented())
                        menuEntry->trigger();
                    QWidget *sheet = application.window().findChild<QWidget *>(QStringLiteral("speechAudioExportSheet"));
                    auto *create = sheet ? sheet->findChild<QPushButton *>(QStringLiteral("createButton")) : nullptr;
                    if (!create || !create->isEnabled())
                        return;
                    exporting.stop();
                    create->click();
                    saveDialog.start(20);
                });
                recording.start(20);
                return application.exec();
            });
            // Blocks until the child prints the recording's id. It gives none only if the output
            // ends first.
            const std::optional<std::string> started = child.lineStartingWith("recording ");
            ASSERT_TRUE(started) << child.output();
            // The signal is sent only after "ready", that is, once recording, and in the second
            // case the dialog, are in place.
            ASSERT_EQ(child.lineStartingWith("ready"), "ready") << child.output();
            ::kill(child.pid(), signal);
            // The quit stops the recording, moves it into the library and writes the store: a few
            // seconds at most, also on a loaded machine. One that hangs never ends.
            const std::optional<int> end = child.waitFor(std::chrono::seconds(30));
            ASSERT_TRUE(end) << "the application did not end\n" << child.output();
            ASSERT_TRUE(WIFEXITED(*end)) << describeEnd(*end) << "\n" << child.output();
            EXPECT_EQ(WEXITSTATUS(*end), 0);
            // The data folder's lock must be released even though the process ended through a
            // signal.
            EXPECT_TRUE(dataFolderLockIsFree(folder.path()));

            // The id the child printed, used to find the same document in the store file.
            const QUuid id =
                QUuid::fromString(QString::fromStdString(started->substr(std::string("recording ").size())));
            const std::vector<TranscriptDocument> stored = storedDocuments(folder.path());
            const auto document = std::find_if(stored.begin(), stored.end(), [&](const TranscriptDocument &candidate) {
                return candidate.id == id;
            });
            ASSERT_NE(document, stored.end());
            EXPECT_EQ(document->title.toStdString(), "Named while recording");
            ASSERT_TRUE(document->sourceURL.has_value()) << "the recording became the document's media";
            const fs::path recorded = document->sourceURL->toLocalFile().toStdString();
            // The quit moved the recording into the Media folder of the data folder.
            EXPECT_EQ(recorded.parent_path(), folder / "data" / "Quillon" / "Media");
            EXPECT_GT(fs::file_size(recorded), 0u);
        }
    }
}

namespace {

/// The live recordings in the folder they are recorded into, below the temporary folder.
std::vector<fs::path> recordingsIn(const fs::path &temporaryFolder) {
    // Collects every file or folder below `temporaryFolder` whose name starts with the
    // live-recording prefix, at any depth.
    std::vector<fs::path> found;
    for (const auto &entry : fs::recursive_directory_iterator(temporaryFolder))
        if (entry.path().filename().string().starts_with("Quillon-Live-"))
            found.push_back(entry.path());
    return found;
}

/// Child side: the process id a stand-in program marked in `file`; none before.
std::optional<std::string> markedProcess(const fs::path &file) {
    // A mark counts only once it ends in a newline, so a half-written mark is never taken. Content
    // without a trailing newline, including an empty one, gives none.
    const std::string marked = testsupport::readFile(file);
    if (!marked.ends_with('\n'))
        return std::nullopt;
    return marked.substr(0, marked.size() - 1);
}

/// Child side: the process id a neural speech engine's stand-in recorded when it began to linger;
/// none before.
std::optional<std::string> lingeringEngine(const testsupport::FakeProgram &python) {
    // The stub logs one JSON object per line. The first line whose "call" is "linger" gives the
    // pid of the engine that keeps running.
    std::istringstream log(testsupport::readFile(python.stateFile("stub.log")));
    for (std::string line; std::getline(log, line);) {
        const nlohmann::json call = nlohmann::json::parse(line);
        if (call["call"] == "linger")
            return std::to_string(call["pid"].get<int>());
    }
    return std::nullopt;
}

/// Child side: one step of what the user does to start the work of a sheet: the menu entry once
/// it is offered, then the engine's option when the sheet has several, then Create. True once
/// Create was clicked.
bool startFromSheet(MainWindow &window, const char *menuEntry, const char *sheetName, const char *engineOption = nullptr) {
    // With no sheet yet, the menu entry is triggered only when enabled and the step returns false.
    // A later tick then finds the sheet.
    QWidget *sheet = window.findChild<QWidget *>(QString::fromLatin1(sheetName));
    if (!sheet) {
        auto *entry = window.findChild<QAction *>(QString::fromLatin1(menuEntry));
        if (entry->isEnabled())
            entry->trigger();
        return false;
    }
    // Clicks the engine's option only when it is not yet checked, so repeated ticks do not toggle
    // it off.
    if (engineOption) {
        auto *option = sheet->findChild<QAbstractButton *>(QString::fromLatin1(engineOption));
        if (!option)
            return false;
        if (!option->isChecked())
            option->click();
    }
    auto *create = sheet->findChild<QPushButton *>(QStringLiteral("createButton"));
    // Create must be visible and enabled before it is clicked, so the work starts only from a
    // ready sheet.
    if (!create || !create->isVisible() || !create->isEnabled())
        return false;
    create->click();
    return true;
}

} // namespace

// Neither "Media" nor "Recoverable Live Recordings" takes the recording: both are folders this
// process may not write into (it gives up the capabilities that would let root write there), which
// refuses the moves as a full disk does. Room comes when the folders are made writable.
TEST(DesktopApplicationQuit, ALiveRecordingThatFitsNowhereInTheDataFolderIsKeptAndTheQuitAsksAboutIt) {
    // Three cases: Stop then Quit, or Quit while recording, each followed by going back and making
    // room; or quitting anyway and letting the next start take the recording in.
    QUILLON_REQUIRE_TOOL("espeak-ng");
    const Speech speech("good morning everybody, this recording finds no room in the data folder");
    enum class Ending { stop, quit };
    struct Case {
        const char *name;
        Ending ending;
        /// At the question: go back, make room and quit again; else quit anyway and start again
        /// once there is room.
        bool goesBack;
    };
    for (const Case &item : {Case{"Stop, then Quit: go back, make room, quit again", Ending::stop, true},
                             Case{"Quit while recording: go back, make room, quit again", Ending::quit, true},
                             Case{"Quit while recording: quit anyway, start again with room", Ending::quit, false}}) {
        SCOPED_TRACE(item.name);
        testsupport::TemporaryDirectory folder("quillon-quit");
        const fs::path data = folder / "data" / "Quillon";
        // Both places the recording could be moved into are made read-only before the child
        // starts.
        const std::vector<fs::path> places{data / "Media", data / "Recoverable Live Recordings"};
        for (const fs::path &place : places) {
            fs::create_directories(place);
            fs::permissions(place, fs::perms::owner_read | fs::perms::owner_exec);
        }
        // Owner read, write and search on both folders. The child runs as their owner, so it can
        // do this too after giving up its capabilities.
        const auto makeRoom = [&] {
            for (const fs::path &place : places)
                fs::permissions(place, fs::perms::owner_all);
        };

        ApplicationChild child([&] {
            useFolders(folder.path());
            // Without this a root child could write into the read-only folders, and no move would
            // fail.
            obeyFilePermissions();
            int argc = 1;
            char name[] = "quillon";
            char *argv[] = {name, nullptr};
            DesktopApplication application(argc, argv, servicesHearing(speech.file));
            AppModel &model = application.model();
            // A reference to the Quit action, used by the timer and by the answers below.
            QAction &quit = *application.window().commands()->quit();
            QUuid id;
            // Gives the local path of the recorded document's media, or "nowhere" when it has
            // none.
            const auto keptAt = [&] {
                const TranscriptDocument *document = model.document(id);
                return document && document->sourceURL ? document->sourceURL->toLocalFile().toStdString()
                                                        : std::string("nowhere");
            };
            bool wentBack = false;
            answerMessageBoxes([&](QMessageBox &box) -> std::optional<QString> {
                say(box.objectName().toStdString() + ": " + box.text().toStdString() + " " +
                    box.informativeText().toStdString());
                // In the Stop case, this alert follows Stop. The answer prints where the document
                // points, then queues Quit for after the box closes.
                if (box.objectName() == QLatin1String("failureAlert")) {
                    // The user reads what Stop says, then quits.
                    say("kept at " + keptAt());
                    QTimer::singleShot(0, &quit, &QAction::trigger);
                    return QStringLiteral("failureAlertOK");
                }
                // "unexpected" names no button, so `answerMessageBoxes` prints the fact and ends
                // the child with status 6, which fails the exit-status check.
                if (box.objectName() != QLatin1String("unsavedRecordingQuestion"))
                    return QStringLiteral("unexpected");
                // Quits, leaving the recording, in the no-go-back case or at a second question.
                if (!item.goesBack || wentBack)
                    return QStringLiteral("quitLeavingRecording");
                wentBack = true;
                // After going back: it reports where the recording is and whether the file still
                // exists, makes room, and quits again.
                QTimer::singleShot(0, [&] {
                    const std::string place = keptAt();
                    say("back: kept at " + place + (fs::exists(place) ? " (there)" : " (gone)"));
                    makeRoom();
                    quit.trigger();
                });
                return QStringLiteral("goBack");
            });
            QTimer::singleShot(0, [&] {
                model.setSelectedLanguageCode(QStringLiteral("en-US"));
                model.toggleLiveTranscription();
            });
            QTimer recording;
            // Once the live document holds half a second of audio, it keeps the id and prints it.
            // It then either stops the recording or quits while it still runs, as the case says.
            QObject::connect(&recording, &QTimer::timeout, [&] {
                const TranscriptDocument *live = model.document(model.liveDocumentID());
                if (!live || live->duration < 0.5)
                    return;
                recording.stop();
                id = live->id;
                say("recording " + id.toString(QUuid::WithoutBraces).toStdString());
                if (item.ending == Ending::stop)
                    model.toggleLiveTranscription();
                else
                    quit.trigger();
            });
            recording.start(20);
            return application.exec();
        });
        const std::optional<std::string> started = child.lineStartingWith("recording ");
        ASSERT_TRUE(started) << child.output();
        // Up to 60 seconds for the whole sequence of alerts, questions and quits.
        const std::optional<int> end = child.waitFor(std::chrono::seconds(60));
        ASSERT_TRUE(end) << "the application did not end\n" << child.output();
        const std::string &said = child.output();
        ASSERT_TRUE(WIFEXITED(*end)) << describeEnd(*end) << "\n" << said;
        EXPECT_EQ(WEXITSTATUS(*end), 0) << said;
        const QUuid id = QUuid::fromString(QString::fromStdString(started->substr(std::string("recording ").size())));
        // The folder below the test's TMPDIR, named with the user id, where the messages say the
        // recording is kept.
        const std::string recordingFolder = (folder / "tmp" / ("Quillon-" + std::to_string(::getuid()))).string();

        // Only Stop shows an alert. It must give the permission error and the kept path, and must
        // not speak of transcription.
        if (item.ending == Ending::stop) {
            const std::optional<std::string> alert = ApplicationChild::lineIn(said, "failureAlert: ");
            ASSERT_TRUE(alert) << said;
            EXPECT_TRUE(alert->starts_with("failureAlert: The recording was not saved in Quillon's data folder: "))
                << *alert;
            EXPECT_NE(alert->find("Permission denied"), std::string::npos) << "why:\n" << *alert;
            EXPECT_NE(alert->find("It is kept for now at " + recordingFolder + "/Quillon-Live-"), std::string::npos)
                << "where:\n" << *alert;
            EXPECT_EQ(alert->find("could not be transcribed"), std::string::npos) << *alert;
            const std::optional<std::string> kept = ApplicationChild::lineIn(said, "kept at ");
            ASSERT_TRUE(kept) << said;
            EXPECT_TRUE(kept->starts_with("kept at " + recordingFolder + "/Quillon-Live-"))
                << "the document points at the recording where it is: " << *kept;
        }
        // Exactly one question about the recording, whichever way the recording ended.
        EXPECT_EQ(occurrences(said, "unsavedRecordingQuestion: "), 1u) << "asked once, at the quit that could not move it:\n" << said;
        const std::optional<std::string> question = ApplicationChild::lineIn(said, "unsavedRecordingQuestion: ");
        ASSERT_TRUE(question) << said;
        EXPECT_TRUE(question->starts_with(
            "unsavedRecordingQuestion: The live recording could not be saved in Quillon's data folder: "))
            << *question;
        EXPECT_NE(question->find("Permission denied"), std::string::npos) << *question;
        EXPECT_NE(question->find("It is kept at " + recordingFolder + "/Quillon-Live-"), std::string::npos)
            << *question;
        // The store itself was writable, so no question about unsaved transcripts may appear.
        EXPECT_EQ(occurrences(said, "unsavedChangesQuestion: "), 0u) << "the transcripts were saved:\n" << said;

        // Reads the store on each call, so after the next start it reflects what that start wrote.
        const auto storedRecording = [&]() -> std::optional<fs::path> {
            for (const TranscriptDocument &document : storedDocuments(folder.path()))
                if (document.id == id && document.sourceURL)
                    return fs::path(document.sourceURL->toLocalFile().toStdString());
            return std::nullopt;
        };
        // The expected file name: "Live-", then the id in capitals without braces, then ".caf".
        const std::string stored = "Live-" + id.toString(QUuid::WithoutBraces).toUpper().toStdString() + ".caf";
        // Going back must leave the recording file in place, and the second Quit must move it into
        // Media.
        if (item.goesBack) {
            EXPECT_NE(said.find("back: kept at " + recordingFolder + "/Quillon-Live-"), std::string::npos) << said;
            EXPECT_NE(said.find(".caf (there)"), std::string::npos) << "going back keeps the recording:\n" << said;
            EXPECT_EQ(storedRecording(), data / "Media" / stored) << "the second quit moved it into the library";
        } else {
            // Quitting all the same leaves the recording where it is, its document pointing at it.
            const std::optional<fs::path> left = storedRecording();
            ASSERT_TRUE(left) << said;
            EXPECT_EQ(left->parent_path(), recordingFolder);
            EXPECT_TRUE(fs::exists(*left));
            // Room is made in the parent, then a fresh child starts on the same folders. It must
            // take the recording in at start.
            makeRoom();
            ApplicationChild next([&] {
                useFolders(folder.path());
                int argc = 1;
                char name[] = "quillon";
                char *argv[] = {name, nullptr};
                DesktopApplication application(argc, argv);
                QTimer moved;
                // Closes all windows, which ends `exec`, once the document's media no longer lies
                // in the recording folder.
                QObject::connect(&moved, &QTimer::timeout, [&] {
                    const TranscriptDocument *document = application.model().document(id);
                    if (document && document->sourceURL &&
                        !document->sourceURL->toLocalFile().startsWith(QString::fromStdString(recordingFolder))) {
                        moved.stop();
                        QApplication::closeAllWindows();
                    }
                });
                moved.start(20);
                return application.exec();
            });
            const std::optional<int> nextEnd = next.waitFor(std::chrono::seconds(60));
            ASSERT_TRUE(nextEnd) << "the next start did not take the recording in\n" << next.output();
            // A recording taken in at start lands in "Recoverable Live Recordings", not in Media.
            EXPECT_EQ(storedRecording(), data / "Recoverable Live Recordings" / stored)
                << "the next start moved it in, where recordings that could not be transcribed are kept";
        }
        const std::optional<fs::path> kept = storedRecording();
        ASSERT_TRUE(kept);
        // More than 1000 bytes, so the file holds recorded audio.
        EXPECT_GT(fs::file_size(*kept), 1000u) << "the recorded audio is there";
        // No Quillon-Live- entry is left anywhere below the temporary folder, in any of the cases.
        EXPECT_EQ(recordingsIn(folder / "tmp"), std::vector<fs::path>{}) << "nothing is left behind";
    }
}

// For each kind of work whose child program ignores a terminate request, SIGTERM must end the
// application within the grace plus a margin. The program must have ended and the lock must be
// free.
TEST(DesktopApplicationQuit, AChildProgramThatIgnoresTheTerminateRequestIsKilledAfterAGraceAndTheQuitEnds) {
    using platform::process::ChildProcess;
    enum class Work { summary, speechExport, modelDownload };
    struct Case {
        const char *name;
        Work work;
    };
    for (const Case &item : {Case{"a summary run", Work::summary}, Case{"a speech export", Work::speechExport},
                             Case{"a model download", Work::modelDownload}}) {
        SCOPED_TRACE(item.name);
        testsupport::TemporaryDirectory folder("quillon-quit");
        ApplicationChild child([&] {
            useFolders(folder.path());
            // The file chooser's scripted answer, used by the speech export's save dialog.
            auto chooser = std::make_shared<ScriptedFileChooser>();
            chooser->answers.push_back(QString::fromStdString((folder / "spoken.m4a").string()));
            int argc = 1;
            char name[] = "quillon";
            char *argv[] = {name, nullptr};
            DesktopApplication application(argc, argv, [&] {
                AppServices services = AppServices::standard();
                services.fileChooser = chooser;
                return services;
            });
            AppModel &model = application.model();
            // The language model's runtime, a model, and the Swedish speech engine as their
            // installations leave them; none of the programs ends on a terminate request.
            LocalLanguageModelService &languageModels = model.localLanguageModelService();
            // Fake runtime scenarios under which neither a run nor a download ends on a terminate
            // request.
            const FakeLlamaCli runtime(languageModels.runtimeDirectory());
            runtime.setScenario("wait-ignoring-stop");
            runtime.setDownloadScenario("download-slow-stop");
            const LocalLanguageModelDescriptor chosen = languageModels.selectedModel();
            // Writes a small file where the selected model is expected.
            const fs::path modelFile = languageModels.modelDirectory(chosen) / chosen.filename.toStdString();
            fs::create_directories(modelFile.parent_path());
            std::ofstream(modelFile) << "gguf";
            const std::unique_ptr<testsupport::FakeProgram> python =
                SpeechEngineStubs::markInstalled(model.kokoroSpeechService());
            python->setScenario("linger-ignoring-stop");

            TranscriptDocument document;
            document.title = QStringLiteral("Intervju");
            document.languageCode = QStringLiteral("sv");
            document.segments.push_back(TranscriptSegment(0, 1.5, QStringLiteral("Hej och välkommen")));
            QTimer::singleShot(0, [&] {
                model.setDocuments({document});
                model.setSelection(document.id);
            });
            // One start attempt for the case's work. The download starts directly, so it counts as
            // started at once.
            const auto start = [&] {
                switch (item.work) {
                case Work::summary: return startFromSheet(application.window(), "summaryShortBrief", "summarySheet");
                case Work::speechExport:
                    return startFromSheet(application.window(), "exportSpeechAudio", "speechAudioExportSheet",
                                          "kokoroEngineOption");
                case Work::modelDownload: languageModels.startDownload(chosen); return true;
                }
                return false;
            };
            const auto startedProgram = [&] {
                switch (item.work) {
                case Work::summary: return markedProcess(runtime.stateFile("started"));
                case Work::speechExport: return lingeringEngine(*python);
                case Work::modelDownload: return markedProcess(runtime.stateFile("download-started"));
                }
                return std::optional<std::string>();
            };
            // `starting` retries until the document is selected and the work has started. Then
            // `running` polls until the program's pid is known and prints it.
            QTimer starting, running;
            QObject::connect(&starting, &QTimer::timeout, [&] {
                if (!model.selectedDocument() || !start())
                    return;
                starting.stop();
                running.start(20);
            });
            QObject::connect(&running, &QTimer::timeout, [&] {
                if (const std::optional<std::string> pid = startedProgram()) {
                    running.stop();
                    say("child program " + *pid);
                }
            });
            starting.start(20);
            return application.exec();
        });
        const std::optional<std::string> started = child.lineStartingWith("child program ");
        ASSERT_TRUE(started) << child.output();
        // The program's pid, so the test can check afterwards that it ended.
        const pid_t program = std::stoi(started->substr(std::string("child program ").size()));

        const auto quitting = std::chrono::steady_clock::now();
        ::kill(child.pid(), SIGTERM);
        // The grace, and a margin for a loaded machine: far less than the program would take by itself.
        const std::optional<int> end = child.waitFor(ChildProcess::terminationGrace + std::chrono::seconds(20));
        const auto quitTook = std::chrono::steady_clock::now() - quitting;
        // On timeout the program is killed so it cannot outlive the test, and the loop goes on.
        // The child itself is killed when `child` goes out of scope.
        if (!end) {
            ::kill(program, SIGKILL);
            ADD_FAILURE() << "the application did not end\n" << child.output();
            continue;
        }
        ASSERT_TRUE(WIFEXITED(*end)) << describeEnd(*end) << "\n" << child.output();
        EXPECT_EQ(WEXITSTATUS(*end), 0);
        // The quit took at least the grace, so the program was not killed before its grace ran
        // out.
        EXPECT_GE(quitTook, ChildProcess::terminationGrace) << "the program had its grace to end by itself";
        // The program ended: after the grace it was killed.
        EXPECT_TRUE(testsupport::ProcessTable::hasEnded(program));
        EXPECT_TRUE(dataFolderLockIsFree(folder.path()));
    }
}
