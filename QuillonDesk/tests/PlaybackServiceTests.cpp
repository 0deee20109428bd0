#include "QuillonDesk/Services/PlaybackService.h"

#include "CopyVolume.h"
#include "EventLoopWaiting.h"
#include "QtTestApplication.h"
#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>

using namespace quillon;
using quillon::tests::CopyVolume;
using quillon::tests::waitUntil;
using testsupport::MediaTools;

namespace {

/// A player that records what the service asks and lets the test play the media's part.
class FakePlayer : public Player {
public:
    struct Log {
        std::vector<std::string> calls;
        std::vector<double> seeks;
        float rate = 0;
        QUrl url;
    };
    explicit FakePlayer(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    void load(const QUrl &url) override {
        log_->url = url;
        log_->calls.push_back("load");
    }
    void pause() override { log_->calls.push_back("pause"); }
    void playImmediately(float rate) override {
        log_->rate = rate;
        log_->calls.push_back("play");
    }
    void setRate(float rate) override { log_->rate = rate; }
    void seek(double seconds) override {
        position = seconds;
        log_->seeks.push_back(seconds);
    }
    double currentTime() const override { return position; }
    std::optional<double> itemDuration() const override { return duration; }
    std::optional<QString> itemError() const override { return error; }
    void setTimeObserver(std::function<void(double)> observer) override { tick = std::move(observer); }
    void removeTimeObserver() override { tick = nullptr; }
    void setEndObserver(std::function<void()> observer) override { end = std::move(observer); }
    void removeEndObserver() override { end = nullptr; }

    double position = 0;
    std::optional<double> duration;
    std::optional<QString> error;
    std::function<void(double)> tick;
    std::function<void()> end;

private:
    std::shared_ptr<Log> log_;
};

class PlaybackServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        quillon::tests::testApplication();
        media_ = QUrl::fromLocalFile(QString::fromStdString(folder_.write("media.wav", "placeholder").string()));
        other_ = QUrl::fromLocalFile(QString::fromStdString(folder_.write("other.wav", "placeholder").string()));
    }
    PlaybackService::PlayerFactory factory() {
        return [this] {
            auto player = std::make_unique<FakePlayer>(log_);
            last_ = player.get();
            ++made_;
            return player;
        };
    }

    testsupport::TemporaryDirectory folder_{"playback"};
    QUrl media_;
    QUrl other_;
    std::shared_ptr<FakePlayer::Log> log_ = std::make_shared<FakePlayer::Log>();
    FakePlayer *last_ = nullptr;
    int made_ = 0;
    const QUuid document_ = QUuid::createUuid();
    const QUuid otherDocument_ = QUuid::createUuid();
};

} // namespace

TEST_F(PlaybackServiceTest, LoadsOnceRefusesMissingOrRemoteMediaAndUnloadsEverything) {
    PlaybackService service(factory());
    service.load(document_, media_, -4);
    EXPECT_EQ(service.loadedDocumentID(), document_);
    EXPECT_EQ(service.duration(), 0.0);
    EXPECT_FALSE(service.isPlaying());
    EXPECT_EQ(made_, 1);
    EXPECT_EQ(log_->calls, (std::vector<std::string>{"load"}));
    service.load(document_, media_, 99); // already loaded: nothing changes
    EXPECT_EQ(made_, 1);
    EXPECT_EQ(service.duration(), 0.0);

    for (const QUrl &missing : {QUrl::fromLocalFile(QString::fromStdString((folder_.path() / "gone.wav").string())),
                                QUrl("https://example.com/media.wav")}) {
        service.load(otherDocument_, missing, 5);
        EXPECT_EQ(service.errorMessage(), QString("The saved media file could not be found."));
        EXPECT_EQ(service.player(), nullptr);
        EXPECT_EQ(service.loadedDocumentID(), std::nullopt);
        EXPECT_FALSE(service.isPlaying());
        service.togglePlayback(otherDocument_, missing, 5);
        EXPECT_FALSE(service.isPlaying());
        service.seek(3); // without a player: nothing
        EXPECT_EQ(service.currentTime(), 0.0);
    }
    service.unload();
    EXPECT_EQ(service.errorMessage(), std::nullopt);
    EXPECT_EQ(service.player(), nullptr);
}

TEST_F(PlaybackServiceTest, TogglePlaySeekAndRateFollowThePlayer) {
    PlaybackService service(factory());
    QSignalSpy timeChanges(&service, &PlaybackService::currentTimeChanged);
    service.togglePlayback(document_, media_, 10);
    EXPECT_TRUE(service.isPlaying());
    EXPECT_EQ(log_->calls.back(), "play");
    EXPECT_FLOAT_EQ(log_->rate, 1.0f);

    // Ticks: the position, then the media's own length once known; equal ticks announce nothing.
    last_->tick(1.5);
    last_->tick(1.5);
    EXPECT_EQ(service.currentTime(), 1.5);
    EXPECT_EQ(timeChanges.count(), 1);
    EXPECT_EQ(service.duration(), 10.0);
    last_->duration = std::numeric_limits<double>::infinity();
    last_->tick(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(service.currentTime(), 0.0);
    EXPECT_EQ(service.duration(), 10.0);
    last_->duration = 12.0;
    last_->tick(2.0);
    EXPECT_EQ(service.duration(), 12.0);

    service.togglePlayback(document_, media_, 10); // playing: pauses, position stays
    EXPECT_FALSE(service.isPlaying());
    EXPECT_EQ(service.currentTime(), 2.0);

    struct Case {
        double asked;
        double expected;
    };
    for (const auto &c : std::vector<Case>{{-3, 0}, {99, 12}, {4.25, 4.25}}) {
        service.seek(c.asked);
        EXPECT_EQ(service.currentTime(), c.expected);
        EXPECT_EQ(log_->seeks.back(), c.expected);
    }
    service.play(document_, media_, 10, 40); // beyond the end: the end
    EXPECT_EQ(service.currentTime(), 12.0);
    EXPECT_TRUE(service.isPlaying());

    // The end: stopped at the end, and the next toggle starts over.
    last_->end();
    EXPECT_FALSE(service.isPlaying());
    last_->tick(11.95);
    service.togglePlayback(document_, media_, 10);
    EXPECT_EQ(log_->seeks.back(), 0.0);
    EXPECT_TRUE(service.isPlaying());

    service.setPlaybackRate(3.0f);
    EXPECT_FLOAT_EQ(service.playbackRate(), 2.0f);
    EXPECT_FLOAT_EQ(log_->rate, 2.0f); // at once while playing
    service.pause();
    service.setPlaybackRate(0.25f);
    EXPECT_FLOAT_EQ(service.playbackRate(), 0.5f);
    EXPECT_FLOAT_EQ(log_->rate, 2.0f); // stored for the next play
    service.togglePlayback(document_, media_, 10);
    EXPECT_FLOAT_EQ(log_->rate, 0.5f);

    // A media error at a tick stops playing; the player stays.
    last_->error = QString("The media could not be decoded.");
    last_->tick(5);
    EXPECT_EQ(service.errorMessage(), QString("The media could not be decoded."));
    EXPECT_FALSE(service.isPlaying());
    EXPECT_NE(service.player(), nullptr);
}

TEST_F(PlaybackServiceTest, AnotherDocumentUnloadsTheFirstAndDoesNotStartByItself) {
    PlaybackService service(factory());
    service.togglePlayback(document_, media_, 10);
    FakePlayer *first = last_;
    first->tick(3);
    service.load(otherDocument_, other_, 7);
    EXPECT_EQ(made_, 2);
    EXPECT_EQ(service.loadedDocumentID(), otherDocument_);
    EXPECT_FALSE(service.isPlaying());
    EXPECT_EQ(service.currentTime(), 0.0);
    EXPECT_EQ(service.duration(), 7.0);
    EXPECT_EQ(log_->calls, (std::vector<std::string>{"load", "play", "pause", "load"}));
    EXPECT_EQ(log_->url, other_);
}

namespace {

/// Media the player cannot play as it is: Matroska, whose tracks state no length.
class PlaybackCopyTest : public PlaybackServiceTest {
protected:
    void SetUp() override {
        PlaybackServiceTest::SetUp();
        for (const char *tool : {"ffmpeg", "ffprobe"})
            QUILLON_REQUIRE_TOOL(tool);
    }

    /// `name` in the test's folder, 3 s of a picture and a tone in the given codecs.
    QUrl makeMedia(const std::string &name, const std::string &pictureCodec, const std::string &soundCodec) {
        const auto path = folder_ / name;
        MediaTools::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=3", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=3", "-c:v", pictureCodec, "-c:a", soundCodec, path.string()});
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    }

    /// The copies in the test's folder; `freeSpace` reads the room on its volume, the system's own
    /// figure by default.
    PlaybackCopies copies(PlaybackCopies::FreeSpaceReader freeSpace = {}) const {
        return PlaybackCopies(QString::fromStdString((folder_ / "copies").string()), {}, std::move(freeSpace));
    }
    /// Every file in the copies' folder, hidden ones too.
    std::vector<std::string> copyFiles() const {
        std::vector<std::string> names;
        if (std::filesystem::exists(folder_ / "copies"))
            for (const auto &entry : std::filesystem::directory_iterator(folder_ / "copies"))
                names.push_back(entry.path().filename().string());
        return names;
    }
};

} // namespace

TEST_F(PlaybackCopyTest, MediaThePlayerWouldSeekWronglyPlaysThroughACopyMadeOnceWhileTheAskedStateWaits) {
    const QUrl screen = makeMedia("screen.mkv", "mpeg4", "libvorbis");
    PlaybackService service(factory(), copies());
    QSignalSpy preparing(&service, &PlaybackService::isPreparingChanged);

    // A click on a row's time: the copy is made on a thread of its own; the service waits loaded,
    // without a player, and keeps what is asked meanwhile.
    service.play(document_, screen, 3, 1.5);
    EXPECT_TRUE(service.isPreparing());
    EXPECT_EQ(service.loadedDocumentID(), document_);
    EXPECT_EQ(service.player(), nullptr);
    EXPECT_TRUE(service.isPlaying());
    EXPECT_EQ(service.currentTime(), 1.5);
    service.load(document_, screen, 3); // already loaded: nothing changes
    service.togglePlayback(document_, screen, 3);
    EXPECT_FALSE(service.isPlaying());
    service.seek(2.0);
    service.setPlaybackRate(1.5f);
    service.togglePlayback(document_, screen, 3);
    EXPECT_TRUE(service.isPlaying());

    ASSERT_TRUE(waitUntil([&] { return !service.isPreparing(); }));
    ASSERT_NE(service.player(), nullptr);
    EXPECT_EQ(made_, 1);
    EXPECT_EQ(preparing.count(), 2);
    EXPECT_EQ(service.errorMessage(), std::nullopt);
    const QFileInfo copy(log_->url.toLocalFile());
    EXPECT_EQ(copy.absolutePath(), copies().folder());
    EXPECT_EQ(copy.suffix(), "mp4");
    EXPECT_TRUE(copy.fileName().startsWith(document_.toString(QUuid::WithoutBraces).toUpper() + "-"));
    EXPECT_EQ(log_->seeks, (std::vector<double>{2.0}));
    EXPECT_EQ(log_->calls, (std::vector<std::string>{"load", "play"}));
    EXPECT_FLOAT_EQ(log_->rate, 1.5f);
    EXPECT_TRUE(service.isPlaying());

    // Made once: loading the document again plays the copy at once.
    service.unload();
    service.load(document_, screen, 3);
    EXPECT_FALSE(service.isPreparing());
    EXPECT_EQ(made_, 2);
    EXPECT_EQ(log_->url, QUrl::fromLocalFile(copy.absoluteFilePath()));
    EXPECT_EQ(copyFiles().size(), 1u);

    // Media that plays right as it is needs no copy.
    service.load(otherDocument_, makeMedia("film.mp4", "mpeg4", "aac"), 3);
    EXPECT_FALSE(service.isPreparing());
    EXPECT_EQ(log_->url.fileName(), "film.mp4");
    EXPECT_EQ(copyFiles().size(), 1u);
}

TEST_F(PlaybackCopyTest, MediaNoCopyCanBeMadeOfPlaysAsItIsAndSaysWhy) {
    // VP8 goes in neither MPEG-4 nor QuickTime files, and Ogg takes no PCM sound.
    const QUrl screen = makeMedia("screen.mkv", "libvpx", "pcm_s16le");
    PlaybackService service(factory(), copies());
    service.play(document_, screen, 3, 1.0);
    ASSERT_TRUE(waitUntil([&] { return !service.isPreparing(); }));
    ASSERT_TRUE(service.errorMessage().has_value());
    EXPECT_TRUE(service.errorMessage()->startsWith(PlaybackService::copyFailedMessage)) << service.errorMessage()->toStdString();
    EXPECT_TRUE(service.errorMessage()->contains("vp8")) << service.errorMessage()->toStdString();
    EXPECT_EQ(log_->url, screen);
    EXPECT_EQ(log_->seeks, (std::vector<double>{1.0}));
    EXPECT_EQ(log_->calls, (std::vector<std::string>{"load", "play"}));
    EXPECT_TRUE(copyFiles().empty());
}

TEST_F(PlaybackCopyTest, RemovingCopiesStopsTheCopyUndoesTheWaitingLoadAndLeavesNothing) {
    const QUrl screen = makeMedia("screen.mkv", "mpeg4", "libvorbis");
    const auto volume = std::make_shared<CopyVolume>();
    {
        PlaybackService service(factory(), copies(CopyVolume::readerOf(volume)));
        const auto letTheCopyGo = qScopeGuard([&] { volume->release(); });
        // The copy is held before it writes, so the removal meets it still in the making.
        volume->hold();
        service.play(document_, screen, 3, 1.0);
        service.removeCopies(document_);
        EXPECT_FALSE(service.isPreparing());
        EXPECT_EQ(service.loadedDocumentID(), std::nullopt);
        EXPECT_FALSE(service.isPlaying());
        EXPECT_TRUE(copyFiles().empty());
        volume->release();

        // The stopped copy's report changes nothing, and what it began to write goes with it (copies
        // are made one after another); a load after it makes the copy afresh.
        service.play(document_, screen, 3, 1.0);
        ASSERT_TRUE(waitUntil([&] { return !service.isPreparing(); }));
        EXPECT_EQ(made_, 1);
        EXPECT_EQ(service.errorMessage(), std::nullopt);
        EXPECT_EQ(copyFiles().size(), 1u);

        // A finished copy goes too, with the media it was made of.
        service.removeCopies(document_);
        EXPECT_TRUE(copyFiles().empty());
        EXPECT_NE(service.player(), nullptr) << "the player keeps what it opened";

        // Ending the service stops a copy being made.
        service.play(otherDocument_, screen, 3, 0);
        EXPECT_TRUE(service.isPreparing());
    }
    for (const std::string &name : copyFiles())
        EXPECT_FALSE(name.ends_with(".partial")) << name;
}

TEST_F(PlaybackCopyTest, WhatAnEndedProcessLeftOfACopyGoesWhenTheCopyIsMadeAgain) {
    const QUrl screen = makeMedia("screen.mkv", "mpeg4", "libvorbis");
    const PlaybackCopies library = copies();
    const QFileInfo made(library.make(document_, screen.toLocalFile(), {}));
    QFile::remove(made.absoluteFilePath());
    // As a process killed in the middle of writing the copy leaves it.
    const auto left = folder_ / "copies" / ("." + made.completeBaseName().toStdString() + ".7f3a.partial");
    folder_.write(std::filesystem::relative(left, folder_.path()), "half a copy");
    EXPECT_EQ(library.existing(document_, screen.toLocalFile()), std::nullopt) << "never taken for a copy";
    EXPECT_EQ(library.make(document_, screen.toLocalFile(), {}), made.absoluteFilePath());
    EXPECT_EQ(copyFiles(), (std::vector<std::string>{made.fileName().toStdString()}));
}
