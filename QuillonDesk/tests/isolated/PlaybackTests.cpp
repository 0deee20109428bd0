// Playback with the player the desktop application sets up for itself, offscreen, into a private
// sound server's null output (the server, the data folder and Qt's application object are
// process-wide): every kind of file the application keeps as a document's media plays, from its
// start and from any time.
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/DesktopApplication.h"
#include "QuillonDesk/Services/PlaybackService.h"
#include "QuillonDesk/tests/EventLoopWaiting.h"
#include "QuillonDesk/tests/QStringPrinting.h"

#include "platform/media/AudioBuffer.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioFileWriter.h"
#include "testing/MediaTools.h"
#include "testing/ScopedEnvironment.h"
#include "testing/SoundRecording.h"
#include "testing/SoundServer.h"
#include "testing/TemporaryDirectory.h"
#include "testing/ToneLadder.h"
#include "testing/WavFile.h"

#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

using namespace quillon;
using quillon::tests::waitUntil;
using testsupport::MediaTools;
namespace fs = std::filesystem;

namespace {

/// The desktop application as `main` builds it, over a sound server and data folder of its own.
/// Qt allows one application object per process: it is made once, for every test here.
class DesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<testsupport::TemporaryDirectory>("quillon-playback");
        sound_ = std::make_unique<testsupport::SoundServer>();
        environment_ = std::make_unique<testsupport::ScopedEnvironment>();
        environment_->set("PULSE_SERVER", sound_->address())
            .set("XDG_DATA_HOME", (*folder_ / "data").string())
            .set("XDG_CONFIG_HOME", (*folder_ / "config").string())
            .set("QT_QPA_PLATFORM", "offscreen");
        application_ = std::make_unique<DesktopApplication>(argc_, argv_);
    }
    void TearDown() override {
        application_.reset();
        environment_.reset();
        sound_.reset();
        folder_.reset();
    }

    static DesktopApplication &application() { return *instance->application_; }
    static const fs::path &folder() { return instance->folder_->path(); }
    static const testsupport::SoundServer &sound() { return *instance->sound_; }

    static DesktopEnvironment *instance;

private:
    std::unique_ptr<testsupport::TemporaryDirectory> folder_;
    std::unique_ptr<testsupport::SoundServer> sound_;
    std::unique_ptr<testsupport::ScopedEnvironment> environment_;
    std::unique_ptr<DesktopApplication> application_;
    int argc_ = 1;
    char name_[8] = "quillon";
    char *argv_[2] = {name_, nullptr};
};

DesktopEnvironment *DesktopEnvironment::instance =
    static_cast<DesktopEnvironment *>(::testing::AddGlobalTestEnvironment(new DesktopEnvironment));

QUrl urlOf(const fs::path &path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

/// Writes `source` to a CAF file the way a live recording is written: the capture writer, one
/// buffer of the input device's size at a time, in the device's own format.
void record(const fs::path &source, const fs::path &recording) {
    platform::media::AudioFile input(source);
    platform::media::AudioFileWriter writer(recording, input.processingFormat());
    platform::media::AudioBuffer buffer(input.processingFormat(), 1024);
    while (input.read(buffer, 1024) > 0)
        writer.write(buffer);
    writer.close();
}

constexpr int ladderSeconds = 20;

/// The second of the tone ladder heard `after` seconds into the sound that starts at or after the
/// sample `from` of `recorded`: a tenth of a second of it.
std::optional<int> secondHeard(const std::vector<float> &recorded, std::size_t from, double after) {
    const auto start = testsupport::SoundRecording::soundStart(recorded, from);
    if (!start)
        return std::nullopt;
    const std::size_t begin = *start + std::size_t(after * testsupport::SoundRecording::sampleRate);
    const std::size_t count = testsupport::SoundRecording::sampleRate / 10;
    if (begin + count > recorded.size())
        return std::nullopt;
    return testsupport::ToneLadder::secondHeard(std::span(recorded).subspan(begin, count),
                                                testsupport::SoundRecording::sampleRate, ladderSeconds);
}

/// Waits until the position has moved on to `time` (the player plays) or playback stopped.
void waitForPosition(const PlaybackService &playback, double time) {
    waitUntil([&] { return playback.currentTime() >= time || playback.errorMessage() || !playback.isPlaying(); },
              std::chrono::seconds(30));
}

/// The earliest position the service reports from its creation or the last `restart` on.
class EarliestPosition {
public:
    explicit EarliestPosition(const PlaybackService &playback) {
        QObject::connect(&playback, &PlaybackService::currentTimeChanged, &receiver_,
                         [this](double time) { earliest_ = std::min(earliest_.value_or(time), time); });
    }
    void restart() { earliest_.reset(); }
    std::optional<double> value() const { return earliest_; }

private:
    QObject receiver_;
    std::optional<double> earliest_;
};

} // namespace

TEST(Playback, EveryKindOfMediaTheApplicationKeepsPlays) {
    for (const char *tool : {"sox", "ffmpeg", "ffprobe"})
        QUILLON_REQUIRE_TOOL(tool);
    const fs::path folder = DesktopEnvironment::folder() / "media";
    fs::create_directories(folder);
    // Sound whose pitch says which second of the media it is.
    const fs::path ladder = folder / "ladder.wav";
    testsupport::WavFile::write(ladder, testsupport::ToneLadder::make(ladderSeconds, 16000), 16000, 1,
                                testsupport::WavFile::Encoding::pcm16);
    // A microphone's own format: 48 kHz stereo.
    MediaTools::sox({ladder.string(), "-r", "48000", "-c", "2", (folder / "microphone.wav").string()});
    record(folder / "microphone.wav", folder / "recording.caf");

    const std::vector<std::string> picture = {"-f", "lavfi", "-i",
                                              "testsrc=size=64x48:rate=10:duration=" + std::to_string(ladderSeconds)};
    struct Case {
        std::string name;
        std::vector<std::string> ffmpeg; ///< the arguments that make it from the ladder, without the output
    };
    const std::vector<Case> cases = {
        {"recording.caf", {}},
        {"ladder.wav", {}},
        {"audio.mp3", {"-i", ladder.string()}},
        {"audio.m4a", {"-i", ladder.string()}},
        {"audio.flac", {"-i", ladder.string()}},
        {"audio.opus", {"-i", ladder.string()}},
        // MPEG audio layer II as it is, without a container around it, as radio archives keep it.
        {"audio.mp2", {"-i", ladder.string()}},
        {"audio.mka", {"-i", ladder.string(), "-c:a", "libvorbis"}},
        {"audio-flac.mka", {"-i", ladder.string(), "-c:a", "flac"}},
        {"video.mp4", {"-i", ladder.string(), "-c:v", "mpeg4", "-shortest"}},
        {"video.mkv", {"-i", ladder.string(), "-c:v", "mpeg4", "-shortest"}},
        // A screen or camera recording kept lossless: H.264 pictures beside FLAC sound.
        {"video-h264-flac.mkv", {"-i", ladder.string(), "-c:v", "libx264", "-c:a", "flac", "-shortest"}},
        {"video.webm", {"-i", ladder.string(), "-c:v", "libvpx", "-c:a", "libvorbis", "-shortest"}},
        // A transport stream's clock starts where the broadcast's stood: 1.4 s in as FFmpeg writes one,
        // 1000 s and more in a recording of a broadcast. FFmpeg's own has MPEG-2 pictures and MPEG
        // layer II sound, as television broadcasts carry.
        {"video.ts", {"-i", ladder.string(), "-shortest"}},
        {"broadcast.ts", {"-i", ladder.string(), "-c:a", "aac", "-shortest", "-output_ts_offset", "1000"}},
    };
    PlaybackService &playback = DesktopEnvironment::application().model().playbackService();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / c.name;
        if (!c.ffmpeg.empty()) {
            std::vector<std::string> arguments = c.ffmpeg;
            if (c.name.starts_with("video") || c.name.starts_with("broadcast"))
                arguments.insert(arguments.begin(), picture.begin(), picture.end());
            arguments.push_back(file.string());
            MediaTools::ffmpeg(arguments);
        }
        const double seconds = std::stod(MediaTools::probe(file)["format"]["duration"].get<std::string>());
        ASSERT_GT(seconds, ladderSeconds - 0.5);
        playback.play(QUuid::createUuid(), urlOf(file), seconds, 0);
        ASSERT_TRUE(playback.isPlaying());
        waitForPosition(playback, 1.0);
        EXPECT_EQ(playback.errorMessage(), std::nullopt);
        EXPECT_GE(playback.currentTime(), 1.0) << "the position advances as the media plays";
        EXPECT_TRUE(playback.isPlaying());
        playback.unload();

        // From a timecode: a click on a row's time of a document not yet loaded, as after its import,
        // heard from a silent output on.
        testsupport::SoundRecording recording(DesktopEnvironment::sound());
        ASSERT_TRUE(waitUntil([&] { return recording.endsInSilence(0.3); }, std::chrono::seconds(20)));
        const std::size_t clicked = recording.samples().size();
        EarliestPosition earliest(playback);
        playback.play(QUuid::createUuid(), urlOf(file), seconds, 10.5);
        waitForPosition(playback, 11.5);
        EXPECT_EQ(playback.errorMessage(), std::nullopt);
        EXPECT_GE(playback.currentTime(), 11.5);
        EXPECT_GE(earliest.value().value_or(0), 10.4) << "plays on from the clicked time, never from before it";
        // Two tenths of a second past the clicked 10.5 s: the sound of second 10. The recorder hands
        // on what the output played a little later than the player reports it, on a busy machine
        // by most of a second.
        std::optional<int> heard;
        waitUntil([&] { return (heard = secondHeard(recording.samples(), clicked, 0.2)).has_value(); },
                  std::chrono::seconds(5));
        EXPECT_EQ(heard, 10) << "the sound of the clicked time";

        // The scrubber moves it.
        earliest.restart();
        playback.seek(15.5);
        waitForPosition(playback, 16.0);
        EXPECT_GE(playback.currentTime(), 16.0);
        EXPECT_GE(earliest.value().value_or(0), 15.4) << "plays on from where the scrubber was dropped";
        playback.unload();
    }
}

TEST(Playback, PlaysAShortFileToItsEnd) {
    const auto path = DesktopEnvironment::folder() / "tone.wav";
    testsupport::WavFile::write(path, testsupport::WavFile::sine(440, 0.6, 16000), 16000, 1, testsupport::WavFile::Encoding::pcm16);
    PlaybackService service;
    const QUuid document = QUuid::createUuid();
    service.togglePlayback(document, urlOf(path), 0.6);
    ASSERT_NE(service.player(), nullptr);
    ASSERT_NE(service.player()->videoSource(), nullptr);
    // The end of the media stops playing by itself.
    ASSERT_TRUE(waitUntil([&] { return !service.isPlaying(); }, std::chrono::seconds(30)));
    ASSERT_EQ(service.errorMessage(), std::nullopt) << service.errorMessage()->toStdString();
    EXPECT_NEAR(service.duration(), 0.6, 0.05);
    EXPECT_GT(service.currentTime(), 0.3);
    // The position stays at the end while the player goes on reporting it.
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_NEAR(service.currentTime(), service.duration(), 0.05);
}

TEST(Playback, PlaysFromTheAskedTimeAlsoWhenTheMediaIsStillLoading) {
    const auto path = DesktopEnvironment::folder() / "long-tone.wav";
    testsupport::WavFile::write(path, testsupport::WavFile::sine(440, 3.0, 16000), 16000, 1, testsupport::WavFile::Encoding::pcm16);
    PlaybackService service;
    std::vector<double> positions;
    QObject::connect(&service, &PlaybackService::currentTimeChanged, [&](double time) { positions.push_back(time); });
    // Load and start in one go, as a row's time button does for a document that is not loaded yet.
    service.play(QUuid::createUuid(), urlOf(path), 3.0, 2.0);
    ASSERT_TRUE(service.isPlaying());
    ASSERT_TRUE(waitUntil([&] { return !service.isPlaying(); }, std::chrono::seconds(30))) << "plays to the end";
    ASSERT_FALSE(positions.empty());
    EXPECT_GE(*std::min_element(positions.begin(), positions.end()), 1.99)
        << "the start time was not lost while the media loaded";
}

TEST(Playback, APlayerLetGoOfIsFreedOnlyOnceItsStoppedSoundStreamHasSettled) {
    const auto path = DesktopEnvironment::folder() / "settling-tone.wav";
    testsupport::WavFile::write(path, testsupport::WavFile::sine(440, 3.0, 16000), 16000, 1, testsupport::WavFile::Encoding::pcm16);
    PlaybackService service;
    service.play(QUuid::createUuid(), urlOf(path), 3.0, 0);
    ASSERT_TRUE(waitUntil([&] { return service.currentTime() >= 0.3; }, std::chrono::seconds(30)));
    QPointer<QMediaPlayer> backend = qobject_cast<QMediaPlayer *>(service.player()->videoSource());
    ASSERT_NE(backend, nullptr);
    // Another document is chosen: the player is let go of, its sound stops at once, and the backend
    // frees it (and its sound stream) only once the stream has had time to settle.
    service.unload();
    ASSERT_FALSE(backend.isNull());
    EXPECT_EQ(backend->playbackState(), QMediaPlayer::StoppedState);
    EXPECT_TRUE(waitUntil([&] { return backend.isNull(); }, std::chrono::seconds(10)));
}
