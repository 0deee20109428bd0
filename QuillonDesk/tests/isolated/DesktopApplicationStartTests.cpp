// Starting the desktop application on a data folder that another copy uses, each copy a process
// of its own (the application object, the folder's lock and the end of a process are process-wide).
#include "ApplicationChild.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/DesktopApplication.h"
#include "QuillonDesk/Model/TranscriptJSONEncoder.h"

#include "testing/TemporaryDirectory.h"
#include "testing/FileContents.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include <signal.h>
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
    return nlohmann::json::parse(TranscriptJSONEncoder().encode(std::vector{document}).toStdString()).dump();
}

/// A copy of the application that runs until it is killed.
std::unique_ptr<ApplicationChild> startFirstCopy(const fs::path &folder) {
    return std::make_unique<ApplicationChild>([folder] {
        useFolders(folder);
        int argc = 1;
        char name[] = "quillon";
        char *argv[] = {name, nullptr};
        DesktopApplication application(argc, argv);
        QTimer::singleShot(0, [] { say("running"); });
        return application.exec();
    });
}

/// A later start: says what each message box said, and how many transcripts it has once its main
/// window shows; then it quits as Quit does.
std::unique_ptr<ApplicationChild> startAnotherCopy(const fs::path &folder) {
    return std::make_unique<ApplicationChild>([folder] {
        useFolders(folder);
        int argc = 1;
        char name[] = "quillon";
        char *argv[] = {name, nullptr};
        DesktopApplication application(argc, argv);
        answerMessageBoxes([](QMessageBox &box) -> std::optional<QString> {
            say("message: " + box.text().toStdString());
            return box.buttons().isEmpty() ? QString() : box.buttons().front()->objectName();
        });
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

} // namespace

TEST(DesktopApplicationStart, ASecondCopyOnTheSameDataFolderSaysSoAndLeavesTheStoreAlone) {
    testsupport::TemporaryDirectory folder("quillon-start");
    const auto first = startFirstCopy(folder.path());
    ASSERT_TRUE(first->lineStartingWith("running")) << first->output();
    // What the first copy keeps (written here, beside it: it reads its store only at start).
    const std::string stored = compactStore(QStringLiteral("The first copy's work"));
    const fs::path store = folder.write("data/Quillon/transcripts.json", stored);

    const auto second = startAnotherCopy(folder.path());
    const int end = second->wait();
    ASSERT_TRUE(WIFEXITED(end)) << describeEnd(end);
    EXPECT_NE(WEXITSTATUS(end), 0);
    EXPECT_EQ(second->output(), "message: Quillon is already running.\n") << "one message, and no window";
    EXPECT_EQ(testsupport::readFile(store), stored) << "the second copy neither read nor wrote the store";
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
    folder.write("data/Quillon/transcripts.json", compactStore(QStringLiteral("Kept")));

    const auto next = startAnotherCopy(folder.path());
    const int end = next->wait();
    ASSERT_TRUE(WIFEXITED(end)) << describeEnd(end);
    EXPECT_EQ(WEXITSTATUS(end), 0);
    EXPECT_EQ(next->output(), "started with 1 transcripts\n");
}
