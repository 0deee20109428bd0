// Playback on a machine without any sound output (no sound card, no sound server), with the player
// the desktop application sets up for itself: the sound server's address and Qt's application
// object are process-wide.
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/DesktopApplication.h"
#include "QuillonDesk/Services/PlaybackService.h"
#include "QuillonDesk/Services/PlaybackStandstill.h"
#include "QuillonDesk/Services/QtMediaPlayer.h"
#include "QuillonDesk/tests/EventLoopWaiting.h"

#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryDirectory.h"
#include "testing/WavFile.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace quillon;
using testsupport::WavFile;

TEST(PlaybackWithoutSoundOutput, LoadingAndPlayingKeepTheApplicationRunningAndPlaybackThatCannotMoveSaysWhy) {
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

    // Sound has nowhere to go, so nothing moves: playback is started once more, then it stops and
    // says why, rather than playing on where nothing moves.
    playback.togglePlayback(document, media, 3.0);
    ASSERT_TRUE(playback.isPlaying());
    const auto limit = PlaybackStandstill::defaultLimit;
    ASSERT_TRUE(quillon::tests::waitUntil([&] { return !playback.isPlaying(); }, 2 * limit + std::chrono::seconds(10)));
    EXPECT_EQ(playback.errorMessage(), QString::fromLatin1(QtMediaPlayer::noSoundOutputMessage));
    EXPECT_LT(playback.currentTime(), 0.6) << "the position never moved on";
    EXPECT_GE(playback.currentTime(), 0.5) << "the restart plays on from where it stood";

    // Play tries again: the reason goes while it does.
    playback.togglePlayback(document, media, 3.0);
    EXPECT_TRUE(playback.isPlaying());
    EXPECT_TRUE(quillon::tests::waitUntil([&] { return !playback.errorMessage(); }, std::chrono::seconds(2)));
    EXPECT_TRUE(playback.isPlaying());
    playback.togglePlayback(document, media, 3.0);
    EXPECT_FALSE(playback.isPlaying());
    playback.unload();
}
