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

PlaybackService::PlaybackService(PlayerFactory makePlayer, PlaybackCopies copies, QObject *parent)
    : QObject(parent), makePlayer_(std::move(makePlayer)), copies_(std::move(copies)),
      copyWorker_(copies_, [this](std::uint64_t serial, std::optional<QString> copy, QString failure) {
          // Read on the GUI thread; a report posted while the service ends is dropped with it.
          QMetaObject::invokeMethod(
              this, [this, serial, copy, failure] { onCopyFinished(serial, copy, failure); }, Qt::QueuedConnection);
      }) {
    if (!makePlayer_) makePlayer_ = [] { return std::make_unique<QtMediaPlayer>(); };
}

PlaybackService::~PlaybackService() {
    // The copy being made stops at its next packet and removes what it wrote (the worker's
    // destructor waits for that, at quit); its report is never read.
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
    if (const auto failed = failedCopies_.find({documentID, media}); failed != failedCopies_.end()) {
        // Another try would only fail the same way (or fill the disk the store needs): the media
        // plays as it is, as it did when the copy failed.
        setErrorMessage(QString::fromLatin1(copyFailedMessage) + failed->second);
        makePlayerFor(mediaURL);
        return;
    }
    // The copy kept for the media played before goes now, so that the folder never holds two
    // media's worth; the copy about to be made counts the room it leaves.
    copies_.clear();
    preparingMedia_ = media;
    setIsPreparing(true);
    preparingSerial_ = copyWorker_.start(documentID, media);
}

void PlaybackService::makePlayerFor(const QUrl &url) {
    playerError_.reset();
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

void PlaybackService::onCopyFinished(std::uint64_t serial, const std::optional<QString> &copy, const QString &failure) {
    if (!isPreparing_ || serial != preparingSerial_ || !loadedDocumentID_) return;
    const QString media = preparingMedia_;
    // Without a copy the media plays as it is, as well as the player manages.
    if (!copy) {
        failedCopies_[{*loadedDocumentID_, media}] = failure;
        setErrorMessage(QString::fromLatin1(copyFailedMessage) + failure);
    }
    makePlayerFor(QUrl::fromLocalFile(copy.value_or(media)));
    preparingMedia_.clear();
    setIsPreparing(false);
    // What was asked while the copy was made.
    if (currentTime_ > 0) player_->seek(currentTime_);
    if (isPlaying_) player_->playImmediately(playbackRate_);
}

void PlaybackService::removeCopies(const QUuid &documentID) {
    // Stopped first: a copy that gets its name after the removal removes itself.
    if (isPreparing_ && loadedDocumentID_ == documentID) unload();
    copies_.remove(documentID);
    std::erase_if(failedCopies_, [&](const auto &failed) { return failed.first.first == documentID; });
}

void PlaybackService::sweepCopies(const QSet<QUuid> &documents) { copies_.sweep(documents); }

void PlaybackService::onPlayerTick(double seconds) {
    setCurrentTime(std::isfinite(seconds) && seconds >= 0 ? seconds : 0);
    if (!player_) return;
    if (const auto length = player_->itemDuration(); length && std::isfinite(*length) && *length > 0) setDuration(*length);
    if (const auto error = player_->itemError()) {
        playerError_ = error;
        setErrorMessage(*error);
        setIsPlaying(false);
    } else if (playerError_) {
        if (errorMessage_ == playerError_) setErrorMessage(std::nullopt);
        playerError_.reset();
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
    // Only the loaded document's copy is made; the worker removes what it wrote.
    if (isPreparing_) copyWorker_.stop();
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
