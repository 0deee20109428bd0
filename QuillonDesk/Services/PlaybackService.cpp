#include "QuillonDesk/Services/PlaybackService.h"

#include "QuillonDesk/Services/QtMediaPlayer.h"

#include "VentrixCore/Core/Cancellation.h"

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

PlaybackService::PlaybackService(PlayerFactory makePlayer, PlaybackCopies copies, QObject *parent)
    : QObject(parent), makePlayer_(std::move(makePlayer)), copies_(std::move(copies)) {
    if (!makePlayer_) makePlayer_ = [] { return std::make_unique<QtMediaPlayer>(); };
}

PlaybackService::~PlaybackService() {
    // Each worker stops at its next packet and removes what it wrote; its report is never read.
    preparations_.clear();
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

void PlaybackService::setIsPreparing(bool value) {
    if (isPreparing_ == value) return;
    isPreparing_ = value;
    emit isPreparingChanged(value);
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
    if (loadedDocumentID_ == documentID && (player_ || isPreparing_)) return;
    unload();
    // Only a local file is ever handed to the player: any other address is no saved media.
    if (!mediaURL.isLocalFile() || !QFileInfo::exists(mediaURL.toLocalFile())) {
        setErrorMessage(QString::fromLatin1(missingMediaMessage));
        return;
    }
    setErrorMessage(std::nullopt);
    setLoadedDocumentID(documentID);
    setDuration(duration < 0 ? 0 : duration);
    const QString media = mediaURL.toLocalFile();
    if (const std::optional<QString> copy = copies_.existing(documentID, media)) {
        makePlayerFor(QUrl::fromLocalFile(*copy));
        return;
    }
    if (!PlaybackCopies::isNeededFor(media)) {
        makePlayerFor(mediaURL);
        return;
    }
    preparingMedia_ = media;
    setIsPreparing(true);
    prepareCopy(documentID, media);
}

void PlaybackService::makePlayerFor(const QUrl &url) {
    player_ = makePlayer_();
    player_->load(url);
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

void PlaybackService::prepareCopy(const QUuid &documentID, const QString &media) {
    const auto running = preparations_.find(documentID);
    if (running != preparations_.end()) {
        if (running->second.media == media) return;
        // A copy of media the document no longer has: stopped, and its report ignored.
        preparations_.erase(running);
    }
    Preparation &preparation = preparations_[documentID];
    preparation.serial = ++lastSerial_;
    preparation.media = media;
    preparation.worker = std::jthread([this, copies = copies_, documentID, media,
                                       serial = preparation.serial](std::stop_token stop) {
        std::optional<QString> copy;
        QString failure;
        try {
            copy = copies.make(documentID, media, stop);
        } catch (const ventrix::CancellationError &) {
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        // The service outlives its workers (it stops and joins them first): the report is read on
        // the GUI thread, or dropped with the service.
        QMetaObject::invokeMethod(
            this, [this, documentID, serial, copy, failure] { onCopyFinished(documentID, serial, copy, failure); },
            Qt::QueuedConnection);
    });
}

void PlaybackService::onCopyFinished(const QUuid &documentID, quint64 serial, const std::optional<QString> &copy,
                                     const QString &failure) {
    const auto finished = preparations_.find(documentID);
    if (finished == preparations_.end() || finished->second.serial != serial) return;
    const QString media = finished->second.media;
    preparations_.erase(finished);
    if (!isPreparing_ || loadedDocumentID_ != documentID || preparingMedia_ != media) return;
    // Without a copy the media plays as it is, as well as the player manages.
    if (!copy) setErrorMessage(QString::fromLatin1(copyFailedMessage) + failure);
    makePlayerFor(QUrl::fromLocalFile(copy.value_or(media)));
    preparingMedia_.clear();
    setIsPreparing(false);
    // What was asked while the copy was made.
    if (currentTime_ > 0) player_->seek(currentTime_);
    if (isPlaying_) player_->playImmediately(playbackRate_);
}

void PlaybackService::removeCopies(const QUuid &documentID) {
    // Stopped and joined first, so that no copy can be finished after the removal.
    preparations_.erase(documentID);
    copies_.remove(documentID);
    if (isPreparing_ && loadedDocumentID_ == documentID) unload();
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
    // A copy being made goes on: the document plays through it when it is loaded again.
    setIsPreparing(false);
    preparingMedia_.clear();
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
    if (!(player_ || isPreparing_) || loadedDocumentID_ != documentID) return;
    if (isPlaying_) {
        if (player_) player_->pause();
        setIsPlaying(false);
        return;
    }
    if (duration_ > 0 && currentTime_ >= duration_ - endTolerance) seek(0);
    if (player_) player_->playImmediately(playbackRate_);
    setIsPlaying(true);
}

void PlaybackService::play(const QUuid &documentID, const QUrl &mediaURL, double duration, double fromTime) {
    load(documentID, mediaURL, duration);
    if (!(player_ || isPreparing_) || loadedDocumentID_ != documentID) return;
    seek(fromTime);
    if (player_) player_->playImmediately(playbackRate_);
    setIsPlaying(true);
}

void PlaybackService::seek(double time) {
    if (!player_ && !isPreparing_) return;
    double target = std::max(0.0, time);
    if (duration_ > 0) target = std::min(target, duration_);
    setCurrentTime(target);
    // While the copy is made the position is only kept: the player starts there.
    if (player_) player_->seek(target);
}

} // namespace quillon
