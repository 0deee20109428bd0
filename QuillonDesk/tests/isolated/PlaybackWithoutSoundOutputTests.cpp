// Playback on a machine without any sound output (no sound card, no sound server), with the player
// the desktop application sets up for itself: the sound server's address and Qt's application
// object are process-wide.
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/DesktopApplication.h"
#include "QuillonDesk/Services/PlaybackService.h"
#include "QuillonDesk/tests/EventLoopWaiting.h"

#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryDirectory.h"
#include "testing/WavFile.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace quillon;
using testsupport::WavFile;

TEST(PlaybackWithoutSoundOutput, LoadingAndPlayingKeepTheApplicationRunning) {
    testsupport::TemporaryDirectory folder("quillon-silent");
    testsupport::ScopedEnvironment environment;
    // A server address where nothing listens: the machine has no sound output, whatever this one has.
    environment.set("PULSE_SERVER", "unix:" + (folder / "nothing").string())
        .set("XDG_DATA_HOME", (folder / "data").string())
        .set("XDG_CONFIG_HOME", (folder / "config").string())
        .set("QT_QPA_PLATFORM", "offscreen");
    const auto path = folder / "tone.wav";
    WavFile::write(path, WavFile::sine(440, 3.0, 16000), 16000, 1, WavFile::Encoding::pcm16);
    int argc = 1;
    char name[] = "quillon";
    char *argv[] = {name, nullptr};
    DesktopApplication application(argc, argv);
    PlaybackService &playback = application.model().playbackService();
    const QUuid document = QUuid::createUuid();
    const QUrl media = QUrl::fromLocalFile(QString::fromStdString(path.string()));
    playback.play(document, media, 3.0, 0.5);
    EXPECT_TRUE(playback.isPlaying());
    // Long enough for the player to have started rendering what it decoded.
    quillon::tests::waitUntil([] { return false; }, std::chrono::seconds(3));
    EXPECT_EQ(playback.errorMessage(), std::nullopt);
    playback.togglePlayback(document, media, 3.0);
    EXPECT_FALSE(playback.isPlaying());
    playback.unload();
}
