#include "QuillonDesk/Services/QtMediaPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <cmath>
#include <utility>

namespace quillon {

namespace {

/// The interval of the position reports during playback.
constexpr int tickMilliseconds = 100;

} // namespace

QtMediaPlayer::QtMediaPlayer(QObject *parent)
    : QObject(parent), player_(new QMediaPlayer(this)), audioOutput_(new QAudioOutput(this)) {
    player_->setAudioOutput(audioOutput_);
    ticker_.setInterval(tickMilliseconds);
    connect(&ticker_, &QTimer::timeout, this, [this] {
        if (timeObserver_) timeObserver_(currentTime());
    });
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &text) {
        if (error == QMediaPlayer::NoError) return;
        error_ = text.isEmpty() ? QStringLiteral("The media could not be played.") : text;
    });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia && endObserver_) endObserver_();
    });
    connect(player_, &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
        if (seekable && pendingPosition_) player_->setPosition(*std::exchange(pendingPosition_, std::nullopt));
    });
}

QtMediaPlayer::~QtMediaPlayer() {
    ticker_.stop();
    player_->stop();
}

void QtMediaPlayer::load(const QUrl &url) {
    error_.reset();
    pendingPosition_.reset();
    player_->setSource(url);
}

void QtMediaPlayer::pause() { player_->pause(); }

void QtMediaPlayer::playImmediately(float rate) {
    player_->setPlaybackRate(double(rate));
    player_->play();
}

void QtMediaPlayer::setRate(float rate) { player_->setPlaybackRate(double(rate)); }

void QtMediaPlayer::seek(double seconds) {
    const qint64 position = qint64(std::llround(seconds * 1000.0));
    // The backend ignores positions until the media can be sought (while it still loads).
    if (!player_->isSeekable()) {
        pendingPosition_ = position;
        return;
    }
    pendingPosition_.reset();
    player_->setPosition(position);
}

double QtMediaPlayer::currentTime() const {
    return double(pendingPosition_ ? *pendingPosition_ : player_->position()) / 1000.0;
}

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
