// The screenshot tour as scripts/screenshots runs it, as a program of its own, on a machine that has
// none of GStreamer's plugin packages (Qt Multimedia's other backend on Linux, which crashes
// without them): it must choose the application's own player backend for itself.
#include "platform/process/ChildProcess.h"
#include "testing/FileContents.h"
#include "testing/TemporaryDirectory.h"
#include "testing/WavFile.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using platform::process::ChildProcess;
using testsupport::WavFile;
namespace fs = std::filesystem;

TEST(ScreenshotTour, RendersItsEightViewsWithoutGStreamersPlugins) {
    testsupport::TemporaryDirectory folder("quillon-tour");
    const fs::path audio = folder / "interview.wav";
    // As long as the tour's demo transcript, which it plays from twenty seconds in.
    WavFile::write(audio, WavFile::sine(220, 96, 16000, 0.1f), 16000, 1, WavFile::Encoding::pcm16);
    const fs::path pictures = folder / "pictures";
    for (const char *made : {"pictures", "data", "config", "cache", "runtime", "home", "no-gstreamer-plugins"})
        fs::create_directories(folder / made);
    fs::permissions(folder / "runtime", fs::perms::owner_all);

    // Nothing of the environment chooses the backend for the tour; GStreamer finds no plugin, as
    // on a machine where only what scripts/setup installs is present; no sound output either.
    ChildProcess::Launch launch;
    launch.executable = QUILLON_SCREENSHOT_TOUR;
    launch.arguments = {pictures.string(), audio.string()};
    launch.environment = ChildProcess::inheritedEnvironment({"PATH", "LANG"});
    launch.environment.insert({{"HOME", (folder / "home").string()},
                               {"XDG_DATA_HOME", (folder / "data").string()},
                               {"XDG_CONFIG_HOME", (folder / "config").string()},
                               {"XDG_CACHE_HOME", (folder / "cache").string()},
                               {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
                               {"QT_QPA_PLATFORM", "offscreen"},
                               {"PULSE_SERVER", "unix:" + (folder / "no-sound-server").string()},
                               {"GST_PLUGIN_SYSTEM_PATH_1_0", (folder / "no-gstreamer-plugins").string()},
                               {"GST_REGISTRY_1_0", (folder / "gstreamer-registry.bin").string()}});
    launch.standardOutput = folder / "tour.log";
    launch.standardError = folder / "tour.log";
    ChildProcess tour(launch);
    tour.start();
    const auto ended = tour.waitFor(std::chrono::minutes(3));
    if (!ended)
        tour.terminate();
    const std::string log = testsupport::readFile(folder / "tour.log");
    ASSERT_TRUE(ended) << "the tour did not end\n" << log;
    EXPECT_TRUE(ended->succeeded()) << "exit code " << ended->exitCode << ", signal " << ended->signal.value_or(0)
                                    << "\n" << log;

    for (const char *name : {"welcome.png", "transcript.png", "live.png", "summary-sheet.png",
                             "proofreading-sheet.png", "speech-export-sheet.png", "settings-general.png",
                             "settings-models.png"}) {
        const QImage picture(QString::fromStdString((pictures / name).string()));
        EXPECT_FALSE(picture.isNull()) << name << " is missing or no picture";
        EXPECT_GE(picture.width(), 600) << name;
    }
}
