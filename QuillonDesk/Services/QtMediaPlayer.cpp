#include "QuillonDesk/Services/QtMediaPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QMediaPlayer>

#include <cmath>
#include <utility>

namespace quillon {

namespace {

/// The interval of the position reports during playback.
constexpr int tickMilliseconds = 100;
/// How long a stopped player's sound stream is given to settle before the player is freed.
constexpr int settleMilliseconds = 2000;

} // namespace

QtMediaPlayer::QtMediaPlayer(QObject *parent)
    : QObject(parent), player_(new QMediaPlayer(this)), audioOutput_(new QAudioOutput(this)), devices_(new QMediaDevices(this)) {
    attachAudioOutputWhenThereIsADevice();
    connect(devices_, &QMediaDevices::audioOutputsChanged, this, &QtMediaPlayer::attachAudioOutputWhenThereIsADevice);
    ticker_.setInterval(tickMilliseconds);
    connect(&ticker_, &QTimer::timeout, this, &QtMediaPlayer::tick);
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &text) {
        if (error == QMediaPlayer::NoError) return;
        error_ = text.isEmpty() ? QStringLiteral("The media could not be played.") : text;
        standstill_.forget();
    });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status != QMediaPlayer::EndOfMedia) return;
        standstill_.forget();
        // The position at the end, before the end itself: reports come only every 0.1 s.
        if (timeObserver_) timeObserver_(currentTime());
        if (endObserver_) endObserver_();
    });
    connect(player_, &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
        if (seekable && pendingPosition_) player_->setPosition(*std::exchange(pendingPosition_, std::nullopt));
    });
}

void QtMediaPlayer::attachAudioOutputWhenThereIsADevice() {
    // Qt 6.4's FFmpeg backend ends the process when it plays sound into an output without a
    // device (a machine without a sound card or sound server): such a machine plays nothing.
    QAudioOutput *output = QMediaDevices::audioOutputs().isEmpty() ? nullptr : audioOutput_;
    if (player_->audioOutput() != output)
        player_->setAudioOutput(output);
}

QtMediaPlayer::~QtMediaPlayer() {
    ticker_.stop();
    player_->stop();
    // Qt 6.4's PulseAudio output asks the sound server to drain its stream each time the stream runs
    // dry, handing it a pointer to itself that it does not take back when it is freed: an answer
    // that arrives after the output is gone is delivered to freed memory and ends the process (on a
    // busy machine, where streams run dry often and answers come late, about one player in a few
    // hundred). Stopped, the stream runs dry at once and the server answers within a moment, so the
    // backend's player and its output are freed only after a while, or with the application.
    audioOutput_->setParent(player_);
    player_->setParent(QCoreApplication::instance());
    QTimer::singleShot(settleMilliseconds, player_, &QObject::deleteLater);
}

void QtMediaPlayer::load(const QUrl &url) {
    error_.reset();
    stoppedStandingStill_ = false;
    standstill_.forget();
    pendingPosition_.reset();
    source_ = url;
    player_->setSource(url);
}

void QtMediaPlayer::pause() {
    standstill_.forget();
    player_->pause();
}

void QtMediaPlayer::playImmediately(float rate) {
    player_->setPlaybackRate(double(rate));
    if (stoppedStandingStill_) {
        // Play after a standstill tries again, from a new start: the output may be back.
        error_.reset();
        stoppedStandingStill_ = false;
        restartAt(player_->position());
        standstill_.watchAfterRestart(playedSeconds(), PlaybackStandstill::Clock::now());
        return;
    }
    player_->play();
    standstill_.watch(playedSeconds(), PlaybackStandstill::Clock::now());
}

void QtMediaPlayer::restartAt(qint64 position) {
    const double rate = player_->playbackRate();
    attachAudioOutputWhenThereIsADevice();
    // Clearing the source first makes the backend drop its decoder: the same source again would be
    // kept as it is.
    player_->setSource(QUrl());
    pendingPosition_.reset();
    player_->setSource(source_);
    // The backend keeps the last rate it was told and hands a new decoder none: going through 1
    // makes the new decoder take the rate whatever it was.
    player_->setPlaybackRate(1.0);
    player_->setPlaybackRate(rate);
    seek(double(position) / 1000.0);
    player_->play();
}

void QtMediaPlayer::tick() {
    switch (standstill_.observe(playedSeconds(), PlaybackStandstill::Clock::now())) {
    case PlaybackStandstill::Verdict::moving:
        break;
    case PlaybackStandstill::Verdict::restart:
        restartAt(pendingPosition_.value_or(player_->position()));
        break;
    case PlaybackStandstill::Verdict::stop:
        player_->pause();
        error_ = QString::fromLatin1(player_->audioOutput() ? soundOutputStalledMessage : noSoundOutputMessage);
        stoppedStandingStill_ = true;
        break;
    }
    if (timeObserver_) timeObserver_(currentTime());
}

void QtMediaPlayer::setRate(float rate) { player_->setPlaybackRate(double(rate)); }

void QtMediaPlayer::seek(double seconds) {
    const qint64 position = qint64(std::llround(seconds * 1000.0));
    // The backend ignores positions until the media can be sought (while it still loads).
    if (!player_->isSeekable()) {
        pendingPosition_ = position;
        if (standstill_.isWatching()) standstill_.watch(playedSeconds(), PlaybackStandstill::Clock::now());
        return;
    }
    pendingPosition_.reset();
    player_->setPosition(position);
    if (standstill_.isWatching()) standstill_.watch(playedSeconds(), PlaybackStandstill::Clock::now());
}

double QtMediaPlayer::currentTime() const {
    if (pendingPosition_)
        return double(*pendingPosition_) / 1000.0;
    // At the end the position is the end. The FFmpeg backend reports the end when its last sound
    // has gone to the output, and its position stays at the last report before that.
    if (player_->mediaStatus() == QMediaPlayer::EndOfMedia && player_->duration() > 0)
        return double(player_->duration()) / 1000.0;
    return double(player_->position()) / 1000.0;
}

double QtMediaPlayer::playedSeconds() const { return double(player_->position()) / 1000.0; }

std::optional<double> QtMediaPlayer::itemDuration() const {
    const qint64 milliseconds = player_->duration();
    if (milliseconds <= 0) return std::nullopt;
    return double(milliseconds) / 1000.0;
}

std::optional<QString> QtMediaPlayer::itemError() const { return error_; }

void QtMediaPlayer::setTimeObserver(std::function<void(double seconds)> observer) {
    timeObserver_ = std::move(observer);
    // Ticks that change nothing cost nothing downstream: the service's setters skip equal values.
    ticker_.start();
}

void QtMediaPlayer::removeTimeObserver() {
    ticker_.stop();
    timeObserver_ = nullptr;
}

void QtMediaPlayer::setEndObserver(std::function<void()> observer) { endObserver_ = std::move(observer); }

void QtMediaPlayer::removeEndObserver() { endObserver_ = nullptr; }

QObject *QtMediaPlayer::videoSource() { return player_; }

} // namespace quillon
