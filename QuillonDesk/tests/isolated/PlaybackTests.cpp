// Playback with the player the desktop application sets up for itself, offscreen, into a private
// sound server's null output (the server, the data folder and Qt's application object are
// process-wide): every kind of file the application keeps as a document's media plays.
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
#include "testing/SoundServer.h"
#include "testing/TemporaryDirectory.h"
#include "testing/WavFile.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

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

} // namespace

TEST(Playback, EveryKindOfMediaTheApplicationKeepsPlays) {
    for (const char *tool : {"espeak-ng", "sox", "ffmpeg"})
        QUILLON_REQUIRE_TOOL(tool);
    const fs::path folder = DesktopEnvironment::folder() / "media";
    fs::create_directories(folder);
    const fs::path speech = folder / "speech.wav";
    MediaTools::speak("Good morning everybody. The meeting starts at nine, and the minutes follow on Monday.", speech);
    // A microphone's own format: 48 kHz stereo.
    MediaTools::sox({speech.string(), "-r", "48000", "-c", "2", (folder / "microphone.wav").string()});
    record(folder / "microphone.wav", folder / "recording.caf");

    const std::vector<std::string> picture = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=30"};
    struct Case {
        std::string name;
        std::vector<std::string> ffmpeg; ///< the arguments that make it from the speech, without the output
    };
    const std::vector<Case> cases = {
        {"recording.caf", {}},
        {"speech.wav", {}},
        {"speech.mp3", {"-i", speech.string()}},
        {"speech.m4a", {"-i", speech.string()}},
        {"speech.flac", {"-i", speech.string()}},
        {"speech.opus", {"-i", speech.string()}},
        {"video.mp4", {"-i", speech.string(), "-c:v", "mpeg4", "-shortest"}},
        {"video.mkv", {"-i", speech.string(), "-c:v", "mpeg4", "-shortest"}},
        {"video.ts", {"-i", speech.string(), "-shortest"}},
    };
    PlaybackService &playback = DesktopEnvironment::application().model().playbackService();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / c.name;
        if (!c.ffmpeg.empty()) {
            std::vector<std::string> arguments = c.ffmpeg;
            if (c.name.starts_with("video"))
                arguments.insert(arguments.begin(), picture.begin(), picture.end());
            arguments.push_back(file.string());
            MediaTools::ffmpeg(arguments);
        }
        const double seconds = std::stod(MediaTools::probe(file)["format"]["duration"].get<std::string>());
        ASSERT_GT(seconds, 2.5);
        playback.play(QUuid::createUuid(), urlOf(file), seconds, 0);
        ASSERT_TRUE(playback.isPlaying());
        waitUntil([&] { return playback.currentTime() >= 1.0 || playback.errorMessage() || !playback.isPlaying(); },
                  std::chrono::seconds(30));
        EXPECT_EQ(playback.errorMessage(), std::nullopt);
        EXPECT_GE(playback.currentTime(), 1.0) << "the position advances as the media plays";
        EXPECT_TRUE(playback.isPlaying());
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
