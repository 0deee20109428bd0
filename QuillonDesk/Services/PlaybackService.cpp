#include "QuillonDesk/Services/PlaybackService.h"

#include "QuillonDesk/Services/QtMediaPlayer.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quillon {

namespace {

constexpr float minimumRate = 0.5f;
constexpr float maximumRate = 2.0f;
/// How close to the end a toggle counts as "at the end" and starts over.
constexpr double endTolerance = 0.1;

} // namespace

PlaybackService::PlaybackService(PlayerFactory makePlayer, QObject *parent) : QObject(parent), makePlayer_(std::move(makePlayer)) {
    if (!makePlayer_) makePlayer_ = [] { return std::make_unique<QtMediaPlayer>(); };
}

PlaybackService::~PlaybackService() {
    if (player_) {
        player_->removeTimeObserver();
        player_->removeEndObserver();
    }
}

// ---- Observable fields --------------------------------------------------------------------------

void PlaybackService::setLoadedDocumentID(std::optional<QUuid> value) {
    if (loadedDocumentID_ == value) return;
    loadedDocumentID_ = value;
    emit loadedDocumentIDChanged();
}

void PlaybackService::setIsPlaying(bool value) {
    if (isPlaying_ == value) return;
    isPlaying_ = value;
    emit isPlayingChanged(value);
}

void PlaybackService::setCurrentTime(double value) {
    if (currentTime_ == value) return;
    currentTime_ = value;
    emit currentTimeChanged(value);
}

void PlaybackService::setDuration(double value) {
    if (duration_ == value) return;
    duration_ = value;
    emit durationChanged(value);
}

void PlaybackService::setErrorMessage(std::optional<QString> value) {
    if (errorMessage_ == value) return;
    errorMessage_ = std::move(value);
    emit errorMessageChanged();
}

void PlaybackService::setPlaybackRate(float rate) {
    const float clamped = std::clamp(rate, minimumRate, maximumRate);
    if (playbackRate_ != clamped) {
        playbackRate_ = clamped;
        emit playbackRateChanged(clamped);
    }
    if (isPlaying_ && player_) player_->setRate(playbackRate_);
}

// ---- Operations ---------------------------------------------------------------------------------

void PlaybackService::load(const QUuid &documentID, const QUrl &mediaURL, double duration) {
    if (loadedDocumentID_ == documentID && player_) return;
    unload();
    // Only a local file is ever handed to the player: any other address is no saved media.
    if (!mediaURL.isLocalFile() || !QFileInfo::exists(mediaURL.toLocalFile())) {
        setErrorMessage(QString::fromLatin1(missingMediaMessage));
        return;
    }
    setErrorMessage(std::nullopt);
    setLoadedDocumentID(documentID);
    setDuration(duration < 0 ? 0 : duration);
    player_ = makePlayer_();
    player_->load(mediaURL);
    QPointer<PlaybackService> self(this);
    player_->setTimeObserver([self](double seconds) {
        if (self) self->onPlayerTick(seconds);
    });
    player_->setEndObserver([self] {
        // The position stays at the end; the next toggle starts over from 0.
        if (self) self->setIsPlaying(false);
    });
    emit playerChanged();
}

void PlaybackService::onPlayerTick(double seconds) {
    setCurrentTime(std::isfinite(seconds) && seconds >= 0 ? seconds : 0);
    if (!player_) return;
    if (const auto length = player_->itemDuration(); length && std::isfinite(*length) && *length > 0) setDuration(*length);
    if (const auto error = player_->itemError()) {
        setErrorMessage(*error);
        setIsPlaying(false);
    }
}

void PlaybackService::unload() {
    if (player_) {
        player_->pause();
        player_->removeTimeObserver();
        player_->removeEndObserver();
        player_.reset();
        emit playerChanged();
    }
    setLoadedDocumentID(std::nullopt);
    setIsPlaying(false);
    setCurrentTime(0);
    setDuration(0);
    setErrorMessage(std::nullopt);
}

void PlaybackService::pause() {
    if (player_) player_->pause();
    setIsPlaying(false);
}

void PlaybackService::togglePlayback(const QUuid &documentID, const QUrl &mediaURL, double duration) {
    load(documentID, mediaURL, duration);
    if (!player_ || loadedDocumentID_ != documentID) return;
    if (isPlaying_) {
        player_->pause();
        setIsPlaying(false);
        return;
    }
    if (duration_ > 0 && currentTime_ >= duration_ - endTolerance) seek(0);
    player_->playImmediately(playbackRate_);
    setIsPlaying(true);
}

void PlaybackService::play(const QUuid &documentID, const QUrl &mediaURL, double duration, double fromTime) {
    load(documentID, mediaURL, duration);
    if (!player_ || loadedDocumentID_ != documentID) return;
    seek(fromTime);
    player_->playImmediately(playbackRate_);
    setIsPlaying(true);
}

void PlaybackService::seek(double time) {
    if (!player_) return;
    double target = std::max(0.0, time);
    if (duration_ > 0) target = std::min(target, duration_);
    setCurrentTime(target);
    player_->seek(target);
}

} // namespace quillon
