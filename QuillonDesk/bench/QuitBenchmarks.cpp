// Quitting the application, measured from the Quit command until the process is gone, as the user
// sees it. Each run starts the application anew in a child process (this executable, started
// again with "--quit-child"), built exactly as `main` builds it, over a library of transcripts in
// a private data folder, with the first transcript's media loaded in the player. Once it is idle
// the child chooses Quit and marks each stage of quitting on the monotonic clock; the parent
// takes the last mark when it has reaped the child. The stages show where the time goes:
//   window closed     Quit chosen → the main window is hidden
//   roads and store   the last window closed → the model's shutdown (roads joined, store flushed)
//   event loop        the shutdown → the event loop has returned
//   window teardown   the main window's widgets destroyed
//   model teardown    the model and its services destroyed (media, engines, the store's writer)
//   Qt teardown       Qt's application object destroyed
//   process exit      the program's end → the process is gone (static destructors, libraries)
// Scenarios (the second argument): 0 idle; 1 after listening to the media (the player's teardown);
// 2 after an edit just before Quit (the last store write: the window must already be gone);
// 3 idle, but ending through every library's static destructors, as the application used to.
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/DesktopApplication.h"
#include "QuillonDesk/App/MenuCommands.h"
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Model/TranscriptJSONEncoder.h"
#include "QuillonDesk/Services/PlaybackService.h"
#include "QuillonDesk/Views/MainWindow.h"

#include "platform/ml/ProcessAllocator.h"
#include "testing/TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QEvent>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace quillon;
namespace fs = std::filesystem;

namespace {

const char *const childFlag = "--quit-child";

enum Mark { quitChosen, windowHidden, lastWindowClosed, shutdownDone, loopReturned, windowGone, modelGone, qtGone, marks };

/// The title the "edited" scenario gives the selected transcript just before Quit.
std::string lastTitle(pid_t process) { return "Renamed by process " + std::to_string(process); }

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// Marks the moment the watched window is hidden.
class HideWatcher : public QObject {
public:
    explicit HideWatcher(std::int64_t &mark) : mark_(mark) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Hide && !mark_)
            mark_ = now();
        return QObject::eventFilter(watched, event);
    }

private:
    std::int64_t &mark_;
};

/// The child: the application as `main` runs it; Quit chosen once it has been idle a while.
int runChild(int argc, char **argv, const std::string &marksFile, const std::string &scenario) {
    std::array<std::int64_t, marks> at{};
    platform::ml::ProcessAllocator::applyModelCallSettings();
    {
        DesktopApplication application(argc, argv);
        HideWatcher watcher(at[windowHidden]);
        application.window().installEventFilter(&watcher);
        QObject::connect(&application.application(), &QGuiApplication::lastWindowClosed,
                         [&] { at[lastWindowClosed] = now(); });
        // Connected after the model's own shutdown, so it runs when that has ended.
        QObject::connect(&application.application(), &QCoreApplication::aboutToQuit, [&] { at[shutdownDone] = now(); });
        QObject::connect(&application.window(), &QObject::destroyed, [&] { at[windowGone] = now(); });
        QObject::connect(&application.model(), &QObject::destroyed, [&] { at[modelGone] = now(); });
        if (scenario == "played") {
            // The user listens to the selected transcript's media for a moment before quitting.
            QTimer::singleShot(std::chrono::milliseconds(300), [&] {
                const auto selected = application.model().selectedDocument();
                if (selected && selected->sourceURL)
                    application.model().playbackService().togglePlayback(selected->id, *selected->sourceURL,
                                                                          selected->duration);
            });
        }
        QTimer::singleShot(std::chrono::milliseconds(1500), [&] {
            if (scenario == "edited") // the last keystroke of a title, just before Quit
                application.model().renameDocument(QString::fromStdString(lastTitle(getpid())));
            at[quitChosen] = now();
            application.window().commands()->quit()->trigger();
        });
        application.exec();
        at[loopReturned] = now();
        application.window().removeEventFilter(&watcher);
    }
    at[qtGone] = now();
    {
        std::ofstream out(marksFile, std::ios::binary);
        out.write(reinterpret_cast<const char *>(at.data()), sizeof at);
    }
    if (scenario != "static-destructors")
        DesktopApplication::endProcess(0);
    return 0; // through the libraries' static destructors, as the application used to end
}

/// A library of `count` transcripts of 200 segments; the first one's media is a real WAV file.
void writeLibrary(const fs::path &dataRoot, int count) {
    fs::create_directories(dataRoot / "Media");
    const fs::path media = dataRoot / "Media" / "Import-FIRST.wav";
    {
        // Ten seconds of 16 kHz mono silence.
        std::ofstream wav(media, std::ios::binary);
        const std::uint32_t samples = 160000, bytes = samples * 2;
        auto put32 = [&](std::uint32_t value) { wav.write(reinterpret_cast<const char *>(&value), 4); };
        auto put16 = [&](std::uint16_t value) { wav.write(reinterpret_cast<const char *>(&value), 2); };
        wav << "RIFF";
        put32(36 + bytes);
        wav << "WAVEfmt ";
        put32(16);
        put16(1);
        put16(1);
        put32(16000);
        put32(32000);
        put16(2);
        put16(16);
        wav << "data";
        put32(bytes);
        const std::vector<char> silence(bytes, 0);
        wav.write(silence.data(), static_cast<std::streamsize>(silence.size()));
    }
    std::vector<TranscriptDocument> documents;
    for (int d = 0; d < count; ++d) {
        TranscriptDocument document;
        document.title = QStringLiteral("Meeting %1").arg(d);
        document.languageCode = QStringLiteral("en-US");
        if (d == 0)
            document.sourceURL = QUrl::fromLocalFile(QString::fromStdString(media.string()));
        for (int s = 0; s < 200; ++s)
            document.segments.emplace_back(s * 3.0, s * 3.0 + 2.5,
                                           QStringLiteral("Segment %1 talks about the plan and the budget.").arg(s),
                                           QStringLiteral("Speaker %1").arg(s % 3 + 1), 0.9f);
        document.duration = 600;
        documents.push_back(std::move(document));
    }
    const QByteArray json = TranscriptJSONEncoder().encode(documents);
    std::ofstream(dataRoot / "transcripts.json", std::ios::binary).write(json.constData(), json.size());
}

std::string self;
/// What the user does before choosing Quit: nothing; listen for a moment; edit a title. The last
/// one ends the process the way the application used to, through every static destructor.
const char *const scenarios[] = {"idle", "played", "edited", "static-destructors"};

void BM_IdleQuit(benchmark::State &state) {
    testsupport::TemporaryDirectory folder("quillon-quit-bench");
    writeLibrary(folder / "data" / "Quillon", static_cast<int>(state.range(0)));
    fs::create_directories(folder / "config");
    const std::string marksFile = (folder / "marks").string();

    std::vector<std::string> environment;
    const auto replaced = [](const std::string &entry) {
        return entry.rfind("XDG_DATA_HOME=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
               entry.rfind("QT_QPA_PLATFORM=", 0) == 0;
    };
    for (char **variable = environ; *variable; ++variable) {
        if (!replaced(*variable))
            environment.push_back(*variable);
    }
    environment.push_back("XDG_DATA_HOME=" + (folder / "data").string());
    environment.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char *> envp;
    for (auto &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::array<double, marks + 1> totals{};
    for (auto _ : state) {
        fs::remove(marksFile);
        std::string program = self, flag = childFlag, file = marksFile, scenario = scenarios[state.range(1)];
        char *argv[] = {program.data(), flag.data(), file.data(), scenario.data(), nullptr};
        pid_t child = 0;
        if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
            state.SkipWithError("the application could not be started");
            return;
        }
        int status = 0;
        waitpid(child, &status, 0);
        const std::int64_t reaped = now();
        std::array<std::int64_t, marks> at{};
        std::ifstream in(marksFile, std::ios::binary);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            !in.read(reinterpret_cast<char *>(at.data()), sizeof at)) {
            state.SkipWithError("the application did not quit cleanly");
            return;
        }
        if (scenarios[state.range(1)] == std::string("edited")) {
            std::ifstream store(folder / "data" / "Quillon" / "transcripts.json", std::ios::binary);
            const std::string written{std::istreambuf_iterator<char>(store), {}};
            if (written.find(lastTitle(child)) == std::string::npos) {
                state.SkipWithError("the last edit was not written before the process ended");
                return;
            }
        }
        const auto seconds = [](std::int64_t from, std::int64_t to) { return (to - from) / 1e9; };
        state.SetIterationTime(seconds(at[quitChosen], reaped));
        totals[0] += seconds(at[quitChosen], at[windowHidden]);
        totals[1] += seconds(at[lastWindowClosed], at[shutdownDone]);
        totals[2] += seconds(at[shutdownDone], at[loopReturned]);
        totals[3] += seconds(at[loopReturned], at[windowGone]);
        totals[4] += seconds(at[windowGone], at[modelGone]);
        totals[5] += seconds(at[modelGone], at[qtGone]);
        totals[6] += seconds(at[qtGone], reaped);
    }
    const char *names[] = {"window_closed_ms", "roads_and_store_ms", "event_loop_ms", "window_teardown_ms",
                           "model_teardown_ms", "qt_teardown_ms", "process_exit_ms"};
    for (int index = 0; index < 7; ++index)
        state.counters[names[index]] = benchmark::Counter(totals[index] * 1000 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_IdleQuit)
    ->ArgNames({"documents", "scenario"})
    ->Args({0, 0})
    ->Args({0, 3})
    ->Args({300, 0})
    ->Args({300, 3})
    ->Args({300, 1})
    ->Args({300, 2})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], childFlag) == 0) {
        int childArgc = 1;
        return runChild(childArgc, argv, argv[2], argv[3]);
    }
    self = fs::read_symlink("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
