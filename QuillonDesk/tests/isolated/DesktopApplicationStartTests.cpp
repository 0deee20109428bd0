// Starting the desktop application on a data folder that another copy uses, each copy a process
// of its own (the application object, the folder's lock and the end of a process are process-wide).
#include "ApplicationChild.h"

#include "../FakeLlamaCli.cpp"

#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/DesktopApplication.h"
#include "QuillonDesk/Model/TranscriptJSONEncoder.h"

#include "testing/FileContents.h"
#include "testing/ProcessTable.h"
#include "testing/TemporaryDirectory.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace quillon;
using namespace quillon::tests;
namespace fs = std::filesystem;

namespace {

/// One transcript in the store's format, but on one line: a copy that read the file and wrote it
/// back would change its bytes.
std::string compactStore(const QString &title) {
    TranscriptDocument document;
    document.title = title;
    document.segments.push_back(TranscriptSegment(0, 1.5, QStringLiteral("Hello")));
    // Parsing the encoder's text and dumping it with no indent argument keeps every key and value
    // but writes no whitespace between tokens, so the stored bytes differ in layout from what the
    // encoder itself produces.
    return nlohmann::json::parse(TranscriptJSONEncoder().encode(std::vector{document}).toStdString()).dump();
}

/// A copy of the application that runs until it is killed; `beforeStart` runs in it first.
std::unique_ptr<ApplicationChild> startFirstCopy(const fs::path &folder, std::function<void()> beforeStart = {}) {
    // The lambda captures folder and beforeStart by value, so the copy's body does not depend on
    // this function's arguments still existing when it runs.
    return std::make_unique<ApplicationChild>([folder, beforeStart] {
        // useFolders comes before beforeStart and before the application is built, so any limit or
        // permission change made in beforeStart already holds when the application first touches
        // its data folder.
        useFolders(folder);
        if (beforeStart)
            beforeStart();
        // QApplication keeps references to argc and argv, so they are locals in the same scope as
        // the application and outlive it.
        int argc = 1;
        char name[] = "quillon";
        char *argv[] = {name, nullptr};
        DesktopApplication application(argc, argv);
        // A zero-delay single shot fires only once exec() turns the event loop, so "running" means
        // this copy got through construction, and with it the data folder's lock, before the tests
        // start the next copy.
        QTimer::singleShot(0, [] { say("running"); });
        return application.exec();
    });
}

/// A later start: says what each message box said, and how many transcripts it has once its main
/// window shows; then it quits as Quit does. `beforeStart` runs in it first.
std::unique_ptr<ApplicationChild> startAnotherCopy(const fs::path &folder, std::function<void()> beforeStart = {}) {
    return std::make_unique<ApplicationChild>([folder, beforeStart] {
        useFolders(folder);
        if (beforeStart)
            beforeStart();
        int argc = 1;
        char name[] = "quillon";
        char *argv[] = {name, nullptr};
        DesktopApplication application(argc, argv);
        // Each box's text becomes one "message:" line, and the answer is the object name of the
        // box's first button, or an empty string for a box without buttons.
        answerMessageBoxes([](QMessageBox &box) -> std::optional<QString> {
            say("message: " + box.text().toStdString());
            return box.buttons().isEmpty() ? QString() : box.buttons().front()->objectName();
        });
        // This runs once, on the first turn of the event loop: a refused start shows no visible
        // main window, so it reports nothing here and its output holds only its message line. The
        // application is captured by reference, which holds because exec() returns before the
        // lambda's enclosing scope ends.
        QTimer::singleShot(0, [&application] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == QLatin1String("mainWindow") && widget->isVisible()) {
                    say("started with " + std::to_string(application.model().documents().size()) + " transcripts");
                    QApplication::closeAllWindows();
                }
            }
        });
        return application.exec();
    });
}

/// Another start on `folder` is let in and comes up with the one transcript stored there.
void expectTheNextStartComesUp(const fs::path &folder) {
    const auto next = startAnotherCopy(folder);
    const int end = next->wait();
    ASSERT_TRUE(WIFEXITED(end)) << describeEnd(end);
    EXPECT_EQ(WEXITSTATUS(end), 0);
    // An exact match means no message box appeared before the window, and the count of 1 is the
    // single document compactStore writes.
    EXPECT_EQ(next->output(), "started with 1 transcripts\n");
}

/// Another start on `folder` only says that Quillon is already running.
void expectTheNextStartIsRefused(const fs::path &folder, std::function<void()> beforeStart = {}) {
    // beforeStart lets the refused copy start under the same conditions as the first copy, as the
    // permission test needs.
    const auto next = startAnotherCopy(folder, beforeStart);
    const int end = next->wait();
    ASSERT_TRUE(WIFEXITED(end)) << describeEnd(end);
    EXPECT_NE(WEXITSTATUS(end), 0);
    EXPECT_EQ(next->output(), "message: Quillon is already running.\n") << "one message, and no window";
}

} // namespace

TEST(DesktopApplicationStart, ASecondCopyOnTheSameDataFolderSaysSoAndLeavesTheStoreAlone) {
    testsupport::TemporaryDirectory folder("quillon-start");
    const auto first = startFirstCopy(folder.path());
    ASSERT_TRUE(first->lineStartingWith("running")) << first->output();
    // What the first copy keeps (written here, beside it: it reads its store only at start).
    const std::string stored = compactStore(QStringLiteral("The first copy's work"));
    const fs::path store = folder.write("data/Quillon/transcripts.json", stored);

    expectTheNextStartIsRefused(folder.path());
    EXPECT_EQ(testsupport::readFile(store), stored) << "the second copy neither read nor wrote the store";
    // waitpid with WNOHANG returns 0 only while the child is still running, and the pid of an
    // ended child would be reported or would fail the call.
    EXPECT_EQ(::waitpid(first->pid(), nullptr, WNOHANG), 0) << "the first copy runs on";
}

TEST(DesktopApplicationStart, ALockLeftByAKilledCopyDoesNotKeepTheNextStartOut) {
    testsupport::TemporaryDirectory folder("quillon-start");
    {
        const auto killed = startFirstCopy(folder.path());
        ASSERT_TRUE(killed->lineStartingWith("running")) << killed->output();
        ::kill(killed->pid(), SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(killed->wait()));
    }
    ASSERT_TRUE(fs::exists(folder / "data" / "Quillon" / DesktopApplication::lockFileName)) << "the killed copy left its lock";
    // The store is written only after the killed copy is gone, so the next start's count of 1
    // comes from this file.
    folder.write("data/Quillon/transcripts.json", compactStore(QStringLiteral("Kept")));
    expectTheNextStartComesUp(folder.path());
}

TEST(DesktopApplicationStart, WhatALockFileHoldsNeverKeepsAStartOutWhenNoCopyRuns) {
    struct Case {
        const char *name;
        std::string contents;
    };
    for (const Case &item : {Case{"empty, as a power cut leaves it", ""},
                             Case{"garbled", std::string("\x01\xff\x00 not a lock\n", 15)},
                             Case{"naming a process on another computer",
                                  "4242\nquillon\nanother-computer\n8d9f0c52-6f3e-4c1b-9b36-1c2d3e4f5a6b\n"}}) {
        SCOPED_TRACE(item.name);
        // Each case gets a fresh folder, so a lock file or store left by one case cannot affect
        // the next.
        testsupport::TemporaryDirectory folder("quillon-start");
        folder.write("data/Quillon/transcripts.json", compactStore(QStringLiteral("Kept")));
        folder.write(std::string("data/Quillon/") + DesktopApplication::lockFileName, item.contents);
        expectTheNextStartComesUp(folder.path());
    }
}

TEST(DesktopApplicationStart, ACopyThatStartedWithNoRoomToWriteStillKeepsASecondCopyOut) {
    testsupport::TemporaryDirectory folder("quillon-start");
    const auto first = startFirstCopy(folder.path(), [] {
        // No file of this process may hold a single byte, as on a disk that is full.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit drops to 0, so any write that would make a file longer than zero
        // bytes fails. The copy must then hold its lock without writing anything to the lock file.
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_TRUE(first->lineStartingWith("running")) << first->output();
    expectTheNextStartIsRefused(folder.path());
    EXPECT_EQ(::waitpid(first->pid(), nullptr, WNOHANG), 0) << "the first copy runs on";
}

TEST(DesktopApplicationStart, ASecondCopyIsKeptOutAlsoWhereThisUserCannotWriteTheLockFileOrTheFolder) {
    enum class LockFile { none, readOnly };
    struct Case {
        const char *name;
        LockFile lockFile;
        bool folderReadOnly;
    };
    for (const Case &item : {Case{"lock file not writable by this user", LockFile::readOnly, false},
                             Case{"data folder restored read-only, lock file included", LockFile::readOnly, true},
                             Case{"read-only data folder without a lock file", LockFile::none, true}}) {
        SCOPED_TRACE(item.name);
        testsupport::TemporaryDirectory folder("quillon-start");
        const fs::path store = folder.write("data/Quillon/transcripts.json", compactStore(QStringLiteral("Kept")));
        const fs::path dataFolder = store.parent_path();
        // The readable mask is 0444. With the three exec bits added for the folder it becomes
        // 0555, so names in the folder can still be looked up and opened, but nothing can be
        // created or removed there.
        constexpr fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
        if (item.lockFile == LockFile::readOnly)
            fs::permissions(folder.write(std::string("data/Quillon/") + DesktopApplication::lockFileName, ""), readable);
        if (item.folderReadOnly)
            fs::permissions(dataFolder, readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);

        // Both copies run obeyFilePermissions before starting, so the second copy meets the same
        // conditions as the first.
        const auto first = startFirstCopy(folder.path(), obeyFilePermissions);
        ASSERT_TRUE(first->lineStartingWith("running")) << first->output();
        expectTheNextStartIsRefused(folder.path(), obeyFilePermissions);
        EXPECT_EQ(::waitpid(first->pid(), nullptr, WNOHANG), 0) << "the first copy runs on";
        // Restoring owner_all (0700) on the data folder lets the temporary directory remove it.
        // The lock file can stay at 0444, because removing it depends on the folder's permissions.
        fs::permissions(dataFolder, fs::perms::owner_all);
    }
}

TEST(DesktopApplicationStart, AStartThatCannotLockTheDataFolderAtAllSaysWhyAndDoesNotRunUnguarded) {
    testsupport::TemporaryDirectory folder("quillon-start");
    const fs::path store = folder.write("data/Quillon/transcripts.json", compactStore(QStringLiteral("Kept")));
    const fs::path dataFolder = store.parent_path();
    // Neither readable nor writable, and no lock file in it: nothing there can be locked.
    fs::permissions(dataFolder, fs::perms::owner_exec);
    const auto start = startAnotherCopy(folder.path(), obeyFilePermissions);
    const int end = start->wait();
    // Permissions are restored before any ASSERT, so a failing assertion cannot leave behind a
    // folder that cannot be removed.
    fs::permissions(dataFolder, fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(end)) << describeEnd(end);
    EXPECT_NE(WEXITSTATUS(end), 0);
    const std::string &said = start->output();
    // Exactly one newline means exactly one line: the message, with no "started with" line from a
    // main window.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one message, and no window:\n" << said;
    EXPECT_TRUE(said.starts_with("message: Quillon could not lock its data folder " + dataFolder.string() + ": "))
        << said;
    // "Permission denied" is the system's text for EACCES, carried into the message after the
    // folder's path and ": ".
    EXPECT_NE(said.find("Permission denied"), std::string::npos) << "the system's reason:\n" << said;
}

TEST(DesktopApplicationStart, AKilledCopysDownloadEndsWithItAndTheNextStartRemovesTheRunFilesItLeft) {
    testsupport::TemporaryDirectory folder("quillon-start");
    const fs::path localModels = folder / "data" / "Quillon" / "LocalLanguageModels";
    const FakeLlamaCli cli(localModels / "llama-runtime");
    // The fake runtime is placed where the application looks under its data folder, so the
    // download the copy starts is the fake's "download" scenario.
    cli.setDownloadScenario("download");
    folder.write("data/Quillon/transcripts.json", compactStore(QStringLiteral("Kept")));
    pid_t downloader = -1;
    {
        ApplicationChild killed([&] {
            useFolders(folder.path());
            int argc = 1;
            char name[] = "quillon";
            char *argv[] = {name, nullptr};
            DesktopApplication application(argc, argv);
            LocalLanguageModelService &models = application.model().localLanguageModelService();
            QTimer started;
            // This polls every 20 ms until the fake's state file ends in a newline, so a pid that
            // is only partly written is never reported.
            QObject::connect(&started, &QTimer::timeout, [&] {
                const std::string pid = testsupport::readFile(cli.stateFile("download-started"));
                if (!pid.ends_with('\n'))
                    return;
                started.stop();
                say("downloading " + pid);
            });
            QTimer::singleShot(0, [&] {
                // The download starts on the first turn of the event loop, and polling begins only
                // after that.
                models.startDownload(models.selectedModel());
                started.start(20);
            });
            return application.exec();
        });
        const std::optional<std::string> line = killed.lineStartingWith("downloading ");
        ASSERT_TRUE(line) << killed.output();
        downloader = std::stoi(line->substr(std::string("downloading ").size()));
        // The downloader must still be alive before the copy is killed, or the later check of its
        // end would prove nothing.
        ASSERT_FALSE(testsupport::ProcessTable::hasEnded(downloader));
        ::kill(killed.pid(), SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(killed.wait()));
    }
    const bool downloaderEnded = testsupport::ProcessTable::endsWithin(downloader, std::chrono::seconds(1));
    EXPECT_TRUE(downloaderEnded) << "the download runs on without the application";
    // A downloader that outlived its copy is killed here, so it does not run on past the test.
    if (!downloaderEnded)
        ::kill(downloader, SIGKILL);
    // This collects, relative to localModels, every file named process-*.log or process-*.out and
    // every file ending in .downloadInProgress, at any depth.
    const auto runFiles = [&] {
        std::vector<std::string> found;
        for (const auto &entry : fs::recursive_directory_iterator(localModels)) {
            const std::string name = entry.path().filename().string();
            if ((name.starts_with("process-") && (name.ends_with(".log") || name.ends_with(".out"))) ||
                name.ends_with(".downloadInProgress"))
                found.push_back(fs::relative(entry.path(), localModels).string());
        }
        return found;
    };
    ASSERT_EQ(runFiles().size(), 3u) << "the killed copy left its run's log, output and partial download";

    expectTheNextStartComesUp(folder.path());
    // After a normal start, none of those files may remain.
    EXPECT_EQ(runFiles(), std::vector<std::string>{});
}
