#include "QuillonDesk/Services/QtMediaPlayer.h"

#include "QuillonDesk/Services/MediaReadWait.h"
#include "QuillonDesk/Services/SoundOutputWatch.h"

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
    : QObject(parent), player_(new QMediaPlayer(this)), audioOutput_(new QAudioOutput(this)) {
    // Before the backend's first sound thread: the watch must be the first to use the connection.
    SoundOutputWatch::instance();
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
        if (seekable && pendingPosition_) moveTo(*std::exchange(pendingPosition_, std::nullopt));
    });
}

void QtMediaPlayer::attachOutputIfSoundCanGo() {
    const SoundOutputWatch &watch = SoundOutputWatch::instance();
    lossesAtBuild_ = watch.losses();
    outputWentAway_ = false;
    // Without a device, or without a connection, Qt 6.4's FFmpeg backend opens no sound stream and
    // then writes into the one it does not have, which ends the process.
    outputAttached_ = watch.canPlayThroughOutput();
    if (outputAttached_) audioOutput_->setDevice(QMediaDevices::defaultAudioOutput());
    QAudioOutput *output = outputAttached_ ? audioOutput_ : nullptr;
    if (player_->audioOutput() != output) player_->setAudioOutput(output);
}

bool QtMediaPlayer::needsNewDecoder() const {
    const SoundOutputWatch &watch = SoundOutputWatch::instance();
    if (outputAttached_ != watch.canPlayThroughOutput()) return true;
    return outputAttached_ && (watch.losses() != lossesAtBuild_ || outputWentAway_);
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
    stopped_ = Stop::none;
    standstill_.forget();
    pendingPosition_.reset();
    landing_.forget();
    source_ = url;
    attachOutputIfSoundCanGo();
    player_->setSource(url);
}

void QtMediaPlayer::pause() {
    standstill_.forget();
    player_->pause();
}

void QtMediaPlayer::playImmediately(float rate) {
    player_->setPlaybackRate(double(rate));
    if (stopped_ != Stop::none) {
        // Play after a stop of the player's own tries again: what stopped it may have passed.
        error_.reset();
        stopped_ = Stop::none;
    }
    if (needsNewDecoder())
        rebuildAt(pendingPosition_.value_or(player_->position()));
    else
        player_->play();
    standstill_.watch(playedSeconds(), PlaybackStandstill::Clock::now());
    // Sound that is known to have nowhere to go stops at once, with the reason.
    if (const std::optional<Stop> silent = knownSilence()) stopBecause(*silent);
}

std::optional<QtMediaPlayer::Stop> QtMediaPlayer::knownSilence() const {
    if (outputAttached_ || !player_->hasAudio()) return std::nullopt;
    const SoundOutputWatch &watch = SoundOutputWatch::instance();
    const auto connection = watch.connection();
    if (watch.losses() > 0 && connection != SoundOutputWatch::Connection::connected) return Stop::soundServer;
    // Connected, yet given no output: the server has no output device.
    if (connection == SoundOutputWatch::Connection::connected) return Stop::noOutput;
    // Never connected: nothing is known of the server, and the standstill tells.
    return std::nullopt;
}

void QtMediaPlayer::rebuildAt(qint64 position) {
    const double rate = player_->playbackRate();
    // Clearing the source first makes the backend drop its decoder (the same source again would be
    // kept as it is), and with it the sound stream that no longer leads anywhere. That stream's
    // writes went nowhere, so its thread ends at once.
    player_->setSource(QUrl());
    pendingPosition_.reset();
    landing_.forget();
    attachOutputIfSoundCanGo();
    player_->setSource(source_);
    // The backend keeps the last rate it was told and hands a new decoder none: going through 1
    // makes the new decoder take the rate whatever it was.
    player_->setPlaybackRate(1.0);
    player_->setPlaybackRate(rate);
    seek(double(position) / 1000.0);
    player_->play();
}

void QtMediaPlayer::moveTo(qint64 position) {
    player_->setPosition(position);
    landing_.land(position, SeekLanding::Clock::now());
}

void QtMediaPlayer::tick() {
    const SoundOutputWatch &watch = SoundOutputWatch::instance();
    landing_.settle(player_->position(), player_->playbackRate(), SeekLanding::Clock::now());
    if (outputAttached_ && !outputWentAway_ && QMediaDevices::audioOutputs().isEmpty()) outputWentAway_ = true;
    if (standstill_.isWatching() && outputAttached_) {
        // Known at once: waiting for the position to stand still would only delay the reason.
        if (watch.losses() != lossesAtBuild_)
            stopBecause(Stop::soundServer);
        else if (outputWentAway_)
            stopBecause(Stop::noOutput);
    }
    const PlaybackStandstill::Verdict verdict = standstill_.observe(playedSeconds(), PlaybackStandstill::Clock::now());
    if (verdict != PlaybackStandstill::Verdict::moving) {
        const Stop reason = standstillReason();
        if (reason == Stop::outputStalled && verdict == PlaybackStandstill::Verdict::standingStill)
            nudgeDecoder();
        else
            stopBecause(reason);
    }
    // Whether Qt connects again decides what brings sound back: the reason follows it.
    if (stopped_ == Stop::soundServer) error_ = message(stopped_);
    if (timeObserver_) timeObserver_(currentTime());
}

void QtMediaPlayer::stopBecause(Stop reason) {
    // Pausing touches neither the sound stream nor the media file: it never waits on either.
    standstill_.forget();
    player_->pause();
    stopped_ = reason;
    error_ = message(reason);
}

void QtMediaPlayer::nudgeDecoder() {
    // Qt 6.4's FFmpeg threads wake one another without the lock the sleeping thread checks its
    // work under, so a wake-up can fall between the demuxer's check and its sleep. The demuxer then
    // sleeps with nothing left to read for the sound decoder, which in turn sleeps until a packet
    // comes: nothing is decoded, the output takes nothing and the position stands. On a busy
    // machine that happens about once in a few hundred plays. A seek wakes the demuxer from outside;
    // to where playback stands, it skips none of the media, and nothing of it was heard anyway.
    // The media's reads are known to be answered (`standstillReason`), so the seek's own read on
    // this thread does not wait on a disk.
    moveTo(player_->position());
    standstill_.watchAfterNudge(playedSeconds(), PlaybackStandstill::Clock::now());
}

QtMediaPlayer::Stop QtMediaPlayer::standstillReason() const {
    if (!player_->hasAudio()) return Stop::noSound;
    if (MediaReadWait::isWaiting()) return Stop::mediaNotAnswering;
    if (outputAttached_) return Stop::outputStalled;
    const SoundOutputWatch &watch = SoundOutputWatch::instance();
    const bool lostInThisRun = watch.losses() > 0 && watch.connection() != SoundOutputWatch::Connection::connected;
    return lostInThisRun ? Stop::soundServer : Stop::noOutput;
}

QString QtMediaPlayer::message(Stop reason) const {
    switch (reason) {
    case Stop::none:
        break;
    case Stop::soundServer:
        return QString::fromLatin1(SoundOutputWatch::instance().connection() == SoundOutputWatch::Connection::lost
                                       ? soundServerGoneMessage
                                       : soundServerLostMessage);
    case Stop::noOutput:
        return QString::fromLatin1(noSoundOutputMessage);
    case Stop::noSound:
        return QString::fromLatin1(noSoundTrackMessage);
    case Stop::outputStalled:
        return QString::fromLatin1(soundOutputStalledMessage);
    case Stop::mediaNotAnswering:
        return QString::fromLatin1(mediaNotAnsweringMessage);
    }
    return {};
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
    moveTo(position);
    if (standstill_.isWatching()) standstill_.watch(playedSeconds(), PlaybackStandstill::Clock::now());
}

double QtMediaPlayer::currentTime() const {
    if (pendingPosition_)
        return double(*pendingPosition_) / 1000.0;
    // At the end the position is the end. The FFmpeg backend reports the end when its last sound
    // has gone to the output, and its position stays at the last report before that.
    if (player_->mediaStatus() == QMediaPlayer::EndOfMedia && player_->duration() > 0)
        return double(player_->duration()) / 1000.0;
    return double(landing_.shown(player_->position(), player_->playbackRate(), SeekLanding::Clock::now())) / 1000.0;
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
