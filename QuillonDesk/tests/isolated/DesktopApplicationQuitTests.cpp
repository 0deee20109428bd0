// Quitting the desktop application as `main` runs it, in a child process of its own (the
// application object, its data folder and the end of the process are process-wide).
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/DesktopApplication.h"
#include "QuillonDesk/App/MenuCommands.h"
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Views/MainWindow.h"

#include "testing/TemporaryDirectory.h"

#include <QAction>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

using namespace quillon;
namespace fs = std::filesystem;

namespace {

std::string contentOf(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// Writes a file when the process's static destructors run.
struct ExitMarker {
    fs::path file;
    ~ExitMarker() { std::ofstream(file) << "static destructors ran"; }
};

/// The child: the application, an edit just before Quit, and the end `main` gives it.
[[noreturn]] void runApplication(const fs::path &folder) {
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static ExitMarker marker{folder / "marker"};
    std::printf("output still buffered");
    int argc = 1;
    char name[] = "quillon";
    char *argv[] = {name, nullptr};
    int status = 0;
    {
        DesktopApplication application(argc, argv);
        QTimer::singleShot(0, [&] {
            TranscriptDocument document;
            document.title = QStringLiteral("The last edit");
            application.model().setDocuments({document});
            application.window().commands()->quit()->trigger();
        });
        status = application.exec();
        if (application.window().isVisible())
            status = 3;
    }
    DesktopApplication::endProcess(status);
}

} // namespace

TEST(DesktopApplicationQuit, TheLastEditIsWrittenAndTheProcessEndsWithoutTheLibrariesStaticDestructors) {
    testsupport::TemporaryDirectory folder("quillon-quit");
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        runApplication(folder.path());
    }
    ::close(output[1]);
    std::string printed;
    char buffer[256];
    for (ssize_t count; (count = ::read(output[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<size_t>(count));
    ::close(output[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the window was still shown after the event loop ended";
    EXPECT_NE(contentOf(folder.path() / "data" / "Quillon" / "transcripts.json").find("The last edit"),
              std::string::npos)
        << "the edit made just before Quit is on disk";
    EXPECT_NE(printed.find("output still buffered"), std::string::npos) << "buffered output is flushed";
    EXPECT_FALSE(fs::exists(folder.path() / "marker")) << "the libraries' static destructors are skipped";
}
