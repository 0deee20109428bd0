#include "QuillonDesk/Services/QtMediaPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>

namespace quillon {

QtMediaPlayer::QtMediaPlayer(QObject *parent)
    : QObject(parent), player_(new QMediaPlayer(this)), audioOutput_(new QAudioOutput(this)) {
    player_->setAudioOutput(audioOutput_);
}
QtMediaPlayer::~QtMediaPlayer() = default;
void QtMediaPlayer::load(const QUrl &url) { player_->setSource(url); }
void QtMediaPlayer::pause() { player_->pause(); }
void QtMediaPlayer::playImmediately(float rate) {
    player_->setPlaybackRate(rate);
    player_->play();
}
void QtMediaPlayer::setRate(float rate) { player_->setPlaybackRate(rate); }
void QtMediaPlayer::seek(double seconds) { player_->setPosition(qint64(seconds * 1000)); }
double QtMediaPlayer::currentTime() const { return player_->position() / 1000.0; }
std::optional<double> QtMediaPlayer::itemDuration() const { return std::nullopt; }
std::optional<QString> QtMediaPlayer::itemError() const { return error_; }
void QtMediaPlayer::setTimeObserver(std::function<void(double)> observer) { timeObserver_ = std::move(observer); }
void QtMediaPlayer::removeTimeObserver() { timeObserver_ = nullptr; }
void QtMediaPlayer::setEndObserver(std::function<void()> observer) { endObserver_ = std::move(observer); }
void QtMediaPlayer::removeEndObserver() { endObserver_ = nullptr; }
QObject *QtMediaPlayer::videoSource() { return player_; }

} // namespace quillon
