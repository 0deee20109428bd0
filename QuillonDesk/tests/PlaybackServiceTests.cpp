#include "QuillonDesk/Services/PlaybackService.h"

#include "QtTestApplication.h"
#include "testing/TemporaryDirectory.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace quillon;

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
