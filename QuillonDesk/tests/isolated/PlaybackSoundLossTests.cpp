// Playback in the desktop application when the sound server goes away, comes back or loses its only
// output, and when the media file's disk stops answering. Each case runs the application in a child
// process under a time limit, against a private sound server this process starts and ends by its
// process id: a window that stops answering fails the case instead of holding the test run.
#include "ApplicationChild.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/DesktopApplication.h"
#include "QuillonDesk/App/MenuCommands.h"
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Services/PlaybackService.h"
#include "QuillonDesk/Services/QtMediaPlayer.h"
#include "QuillonDesk/Services/SoundOutputWatch.h"
#include "QuillonDesk/Views/MainWindow.h"
#include "QuillonDesk/tests/EventLoopWaiting.h"

#include "testing/FileContents.h"
#include "testing/MediaTools.h"
#include "testing/SoundServer.h"
#include "testing/TemporaryDirectory.h"
#include "testing/WavFile.h"

#include <QAction>
#include <QAudioDevice>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

using namespace quillon;
using namespace quillon::tests;
using testsupport::MediaTools;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

QUrl urlOf(const fs::path &path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

/// Child side: the longest time the GUI thread went without turning its event loop.
class Heartbeat {
  public:
    Heartbeat() {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, clock_.restart()); });
        timer_.start(20);
    }
    qint64 longest() const { return longest_; }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

/// Child side: holds the sound output watch's thread, where Qt handles a lost connection and
/// connects again, until let go.
class WatchHold {
  public:
    WatchHold() {
        context_.moveToThread(SoundOutputWatch::instance().thread());
        QMetaObject::invokeMethod(&context_, [this] {
            held_.release();
            release_.acquire();
        });
        held_.acquire();
    }
    void letGo() { release_.release(); }

  private:
    QObject context_;
    QSemaphore held_;
    QSemaphore release_;
};

/// Child side: what one case does with the application, and how it reports.
struct Child {
    fs::path folder;
    PlaybackService &playback;
    QUuid document = QUuid::createUuid();

    /// Asks the test process to act on the sound server or the disk and waits until it has.
    void ask(const std::string &action) const {
        say("ask " + action);
        if (!waitUntil([&] { return fs::exists(folder / ("done-" + action)); }, 60s)) {
            say("no answer to " + action);
            std::_Exit(7);
        }
    }
    void report(const std::string &key, const std::string &value) const { say("result " + key + "=" + value); }
    void reportMessage(const std::string &key) const {
        report(key, playback.errorMessage() ? playback.errorMessage()->toStdString() : "none");
    }
    /// Plays `media` from its start as a document's media and waits until it has played a second.
    void playUntilItMoves(const fs::path &media, const std::string &key, const QUuid &which) const {
        playback.play(which, urlOf(media), 30.0, 0);
        moves(key, 1.0);
    }
    /// Waits until the position is `seconds` past where it stands (or playback stopped) and reports
    /// whether it got there.
    void moves(const std::string &key, double seconds) const {
        const double from = playback.currentTime();
        waitUntil([&] { return playback.currentTime() >= from + seconds || !playback.isPlaying(); }, 30s);
        report(key, playback.currentTime() >= from + seconds && playback.isPlaying() ? "yes" : "no");
    }
    /// Waits until playback stops and reports how long that took and why.
    void stops(const std::string &key, std::chrono::milliseconds limit = 30s) const {
        QElapsedTimer clock;
        clock.start();
        const bool stopped = waitUntil([&] { return !playback.isPlaying(); }, limit);
        report(key + "-after", stopped ? std::to_string(clock.elapsed()) : "never");
        reportMessage(key);
    }
    void waitForConnection(SoundOutputWatch::Connection connection, const std::string &key) const {
        const bool reached = waitUntil([&] { return SoundOutputWatch::instance().connection() == connection; }, 30s);
        report(key, reached ? "yes" : "no");
    }
};

/// The media of the cases, made once.
struct Media {
    fs::path tone;      ///< 30 s of sound
    fs::path otherTone; ///< another document's
    fs::path soundless; ///< a video without a sound track
    fs::path slowDisk;  ///< a named pipe: sound arrives only as the test writes it
};

struct Case {
    std::string name;
    std::function<void(Child &, const Media &)> steps;
    /// The results the case must report, exactly.
    std::map<std::string, std::string> expected;
    /// Results that are times: the most milliseconds each may take.
    std::map<std::string, long> within;
};

const std::string lost = QtMediaPlayer::soundServerLostMessage;
const std::string gone = QtMediaPlayer::soundServerGoneMessage;
const std::string noOutput = QtMediaPlayer::noSoundOutputMessage;

/// Playback that cannot go on says so at once: a second and a half allows for a busy machine.
constexpr long promptly = 1500;

std::vector<Case> cases() {
    return {
        {"the server is killed while media plays, and stays away",
         [](Child &child, const Media &media) {
             child.playUntilItMoves(media.tone, "played", child.document);
             child.ask("kill");
             child.stops("stopped");
             child.waitForConnection(SoundOutputWatch::Connection::lost, "given-up");
             waitUntil([] { return false; }, 500ms);
             child.reportMessage("later");
             // Play, and another document, say the same at once.
             child.playback.togglePlayback(child.document, urlOf(media.tone), 30.0);
             child.stops("play-again");
             child.playback.play(QUuid::createUuid(), urlOf(media.otherTone), 30.0, 5.0);
             child.stops("another-document");
         },
         {{"played", "yes"},
          {"stopped", lost},
          {"given-up", "yes"},
          {"later", gone},
          {"play-again", gone},
          {"another-document", gone}},
         {{"stopped-after", promptly}, {"play-again-after", promptly}, {"another-document-after", promptly}}},
        {"the server is ended while media plays",
         [](Child &child, const Media &media) {
             child.playUntilItMoves(media.tone, "played", child.document);
             child.ask("terminate");
             child.stops("stopped");
             child.waitForConnection(SoundOutputWatch::Connection::lost, "given-up");
             waitUntil([] { return false; }, 500ms);
             child.reportMessage("later");
         },
         {{"played", "yes"}, {"stopped", lost}, {"given-up", "yes"}, {"later", gone}},
         {{"stopped-after", promptly}}},
        {"the server is killed while media is paused and is back before Qt connects again; then Play",
         [](Child &child, const Media &media) {
             child.playUntilItMoves(media.tone, "played", child.document);
             child.playback.togglePlayback(child.document, urlOf(media.tone), 30.0);
             WatchHold hold;
             child.ask("kill");
             child.ask("start");
             hold.letGo();
             waitUntil([] { return SoundOutputWatch::instance().losses() > 0; }, 30s);
             child.waitForConnection(SoundOutputWatch::Connection::connected, "reconnected");
             child.reportMessage("while-paused");
             child.playback.togglePlayback(child.document, urlOf(media.tone), 30.0);
             child.moves("plays-again", 1.5);
             child.reportMessage("after-play");
         },
         {{"played", "yes"},
          {"reconnected", "yes"},
          {"while-paused", "none"},
          {"plays-again", "yes"},
          {"after-play", "none"}},
         {}},
        {"the server is killed while media plays and comes back; then another document",
         [](Child &child, const Media &media) {
             child.playUntilItMoves(media.tone, "played", child.document);
             WatchHold hold;
             child.ask("kill");
             child.ask("start");
             hold.letGo();
             child.stops("stopped");
             child.waitForConnection(SoundOutputWatch::Connection::connected, "reconnected");
             child.playUntilItMoves(media.otherTone, "another-plays", QUuid::createUuid());
             child.reportMessage("after-another");
         },
         {{"played", "yes"},
          {"stopped", lost},
          {"reconnected", "yes"},
          {"another-plays", "yes"},
          {"after-another", "none"}},
         {}},
        {"the only output is removed while media plays and added back; then Play",
         [](Child &child, const Media &media) {
             child.playUntilItMoves(media.tone, "played", child.document);
             child.ask("remove-output");
             child.stops("stopped");
             child.ask("add-output");
             child.report("output-back",
                          waitUntil([] { return !QMediaDevices::audioOutputs().isEmpty(); }, 30s) ? "yes" : "no");
             child.playback.togglePlayback(child.document, urlOf(media.tone), 30.0);
             child.moves("plays-again", 1.5);
             child.reportMessage("after-play");
         },
         {{"played", "yes"},
          {"stopped", noOutput},
          {"output-back", "yes"},
          {"plays-again", "yes"},
          {"after-play", "none"}},
         {{"stopped-after", promptly}}},
        {"media without sound",
         [](Child &child, const Media &media) {
             child.playback.play(child.document, urlOf(media.soundless), 30.0, 0);
             child.stops("stopped", 60s);
             // Shown, its pictures set the pace.
             QVideoSink pictures;
             qobject_cast<QMediaPlayer *>(child.playback.player()->videoSource())->setVideoSink(&pictures);
             child.playback.togglePlayback(child.document, urlOf(media.soundless), 30.0);
             child.moves("plays-when-shown", 1.0);
             child.playback.pause();
             qobject_cast<QMediaPlayer *>(child.playback.player()->videoSource())->setVideoSink(nullptr);
         },
         {{"stopped", QtMediaPlayer::noSoundTrackMessage}, {"plays-when-shown", "yes"}},
         {}},
        {"the media's disk stops answering while it plays, then answers again",
         [](Child &child, const Media &media) {
             // The player itself: the service would look into the file before playing it, and a
             // pipe is read only once.
             QtMediaPlayer player;
             player.setTimeObserver([](double) {});
             player.load(urlOf(media.slowDisk));
             player.playImmediately(1.0f);
             child.report("played", waitUntil([&] { return player.currentTime() >= 1.0; }, 30s) ? "yes" : "no");
             QElapsedTimer clock;
             clock.start();
             waitUntil([&] { return player.itemError().has_value(); }, 60s);
             child.report("stopped", player.itemError() ? player.itemError()->toStdString() : "none");
             child.ask("disk-answers");
             const double from = player.currentTime();
             player.playImmediately(1.0f);
             child.report("plays-again",
                          waitUntil([&] { return player.currentTime() >= from + 1.0 && !player.itemError(); }, 30s)
                              ? "yes"
                              : "no");
             player.pause();
         },
         {{"played", "yes"}, {"stopped", QtMediaPlayer::mediaNotAnsweringMessage}, {"plays-again", "yes"}},
         {}},
    };
}

/// Test side: feeds the named pipe that stands in for a disk: the header and the first seconds as
/// soon as the player opens it, the rest when asked. A player that went away ends the feeding (the
/// test ignores SIGPIPE).
class SlowDisk {
  public:
    SlowDisk(const fs::path &pipe, const fs::path &wave) : wave_(testsupport::readFile(wave)) {
        writer_ = std::thread([this, pipe] {
            int descriptor = -1;
            // Opening for writing waits for a reader: without one it is tried again until the end.
            while ((descriptor = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
                std::unique_lock lock(mutex_);
                if (answer_.wait_for(lock, 10ms, [this] { return closing_; })) return;
            }
            ::fcntl(descriptor, F_SETFL, 0);
            const std::size_t first = std::min(wave_.size(), std::size_t(44 + 8 * 32000));
            write(descriptor, wave_.data(), first);
            std::unique_lock lock(mutex_);
            answer_.wait(lock, [this] { return answering_ || closing_; });
            const bool answering = answering_;
            lock.unlock();
            if (answering) write(descriptor, wave_.data() + first, wave_.size() - first);
            ::close(descriptor);
        });
    }
    ~SlowDisk() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        answer_.notify_all();
        writer_.join();
    }
    void answer() {
        {
            std::lock_guard lock(mutex_);
            answering_ = true;
        }
        answer_.notify_all();
    }

  private:
    static void write(int descriptor, const char *data, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(descriptor, data, size);
            if (written <= 0) return;
            data += written;
            size -= std::size_t(written);
        }
    }

    std::string wave_;
    std::mutex mutex_;
    std::condition_variable answer_;
    bool answering_ = false;
    bool closing_ = false;
    std::thread writer_;
};

class PlaybackSoundLoss : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        for (const char *tool : {"ffmpeg", "pactl"})
            QUILLON_REQUIRE_TOOL(tool);
        // The pipe's reader goes away with the application: its writer learns it from the write.
        std::signal(SIGPIPE, SIG_IGN);
        folder_ = new testsupport::TemporaryDirectory("quillon-sound-loss");
        media_.tone = *folder_ / "tone.wav";
        testsupport::WavFile::write(media_.tone, testsupport::WavFile::sine(440, 30.0, 16000), 16000, 1,
                                    testsupport::WavFile::Encoding::pcm16);
        media_.otherTone = *folder_ / "other.wav";
        testsupport::WavFile::write(media_.otherTone, testsupport::WavFile::sine(660, 30.0, 16000), 16000, 1,
                                    testsupport::WavFile::Encoding::pcm16);
        media_.soundless = *folder_ / "soundless.mp4";
        MediaTools::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=30", "-c:v", "mpeg4",
                            media_.soundless.string()});
    }
    static void TearDownTestSuite() { delete folder_; }

    static testsupport::TemporaryDirectory *folder_;
    static Media media_;
};

testsupport::TemporaryDirectory *PlaybackSoundLoss::folder_ = nullptr;
Media PlaybackSoundLoss::media_;

/// The child's whole life: the application, the case's steps, unload and Quit.
int runApplication(const Case &c, const fs::path &folder, const std::string &server, const Media &media) {
    useFolders(folder);
    ::setenv("PULSE_SERVER", server.c_str(), 1);
    int argc = 1;
    char name[] = "quillon";
    char *argv[] = {name, nullptr};
    int status = 0;
    {
        DesktopApplication application(argc, argv);
        Heartbeat heartbeat;
        TranscriptDocument document;
        document.title = QStringLiteral("Heard through the loss");
        application.model().setDocuments({document});
        Child child{folder, application.model().playbackService()};
        c.steps(child, media);
        child.playback.unload();
        child.report("unloaded", child.playback.player() ? "no" : "yes");
        QTimer::singleShot(0, [&] { application.window().commands()->quit()->trigger(); });
        status = application.exec();
        say("result longest-stall=" + std::to_string(heartbeat.longest()));
    }
    say("result ended=yes");
    return status;
}

} // namespace

TEST_F(PlaybackSoundLoss, TheWindowKeepsAnsweringAndPlaybackThatCannotGoOnStopsAndSaysWhy) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        testsupport::TemporaryDirectory folder("quillon-sound-loss-case");
        testsupport::SoundServer server;
        Media media = media_;
        media.slowDisk = folder / "slow-disk.wav";
        ASSERT_EQ(::mkfifo(media.slowDisk.c_str(), 0600), 0);
        SlowDisk disk(media.slowDisk, media.tone);
        ApplicationChild child([&] { return runApplication(c, folder.path(), server.address(), media); });
        std::map<std::string, std::string> results;
        const auto deadline = std::chrono::steady_clock::now() + 150s;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const std::optional<std::string> line = child.lineStartingWith("", std::max(left, 0ms));
            if (!line) break;
            if (line->starts_with("result ")) {
                const std::size_t equals = line->find('=');
                results[line->substr(7, equals - 7)] = line->substr(equals + 1);
            } else if (line->starts_with("ask ")) {
                const std::string action = line->substr(4);
                if (action == "kill")
                    server.end(SIGKILL);
                else if (action == "terminate")
                    server.end(SIGTERM);
                else if (action == "start")
                    server.startAgain();
                else if (action == "remove-output")
                    server.removeOutput();
                else if (action == "add-output")
                    server.addOutput();
                else if (action == "disk-answers")
                    disk.answer();
                std::ofstream(folder / ("done-" + action));
            }
        }
        const std::optional<int> status = child.waitFor(5s);
        if (!status) {
            ADD_FAILURE() << "the application still runs after its time:\n" << child.output();
            continue;
        }
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describeEnd(*status) << "\n" << child.output();
        EXPECT_EQ(results["ended"], "yes") << "Quit returns and the application ends by itself";
        EXPECT_EQ(results["unloaded"], "yes");
        for (const auto &[key, value] : c.expected)
            EXPECT_EQ(results[key], value) << key;
        // A time the child reported, in milliseconds; none when it reported none or "never".
        const auto milliseconds = [&](const std::string &key) -> std::optional<long> {
            const std::string &text = results[key];
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            return std::stol(text);
        };
        for (const auto &[key, most] : c.within) {
            const std::optional<long> took = milliseconds(key);
            EXPECT_TRUE(took && *took <= most) << key << ": " << results[key];
        }
        const std::optional<long> stall = milliseconds("longest-stall");
        EXPECT_TRUE(stall && *stall < 2500) << "the GUI thread was held: " << results["longest-stall"];
        const fs::path store = folder / "data" / "Quillon" / "transcripts.json";
        EXPECT_TRUE(fs::exists(store) && testsupport::readFile(store).find("Heard through the loss") != std::string::npos)
            << "Quit saved the documents";
    }
}
