#pragma once

#include "QuillonDesk/Services/PlaybackStandstill.h"
#include "QuillonDesk/Services/Player.h"

#include <QObject>
#include <QTimer>

#include <memory>

class QAudioOutput;
class QMediaDevices;
class QMediaPlayer;

namespace quillon {

/// The player over Qt Multimedia: a QMediaPlayer with its audio output; the video panel attaches a
/// video sink to `mediaPlayer()`. A 0.1 s timer stands in for the periodic time observer, and the
/// end-of-media status for the end notification. Sound goes to the system's default output while
/// there is an output device at all; without one the media is loaded but nothing sounds.
///
/// Playback whose position stands still while it plays (`PlaybackStandstill`) is started again once
/// at the same place, with a new decoder and sound stream; when it stands still again it stops
/// with the reason as the item's error, and Play tries again.
class QtMediaPlayer : public QObject, public Player {
    Q_OBJECT
public:
    /// The reason playback stopped when nothing moved and no sound output was there to play it.
    static constexpr const char *noSoundOutputMessage =
        "Playback stopped because there is no sound output to play the media through. Connect one, "
        "then press Play to try again.";
    /// The reason playback stopped when nothing moved although a sound output was there.
    static constexpr const char *soundOutputStalledMessage =
        "Playback stopped because the sound output took none of the media's sound. Check the sound "
        "output, then press Play to try again.";

    explicit QtMediaPlayer(QObject *parent = nullptr);
    ~QtMediaPlayer() override;

    void load(const QUrl &url) override;
    void pause() override;
    void playImmediately(float rate) override;
    void setRate(float rate) override;
    void seek(double seconds) override;
    double currentTime() const override;
    std::optional<double> itemDuration() const override;
    std::optional<QString> itemError() const override;
    void setTimeObserver(std::function<void(double seconds)> observer) override;
    void removeTimeObserver() override;
    void setEndObserver(std::function<void()> observer) override;
    void removeEndObserver() override;
    QObject *videoSource() override;

    QMediaPlayer *mediaPlayer() const { return player_; }

private:
    void attachAudioOutputWhenThereIsADevice();
    /// Where the backend's player stands, a seek it could not take yet aside: what the standstill
    /// watch reads.
    double playedSeconds() const;
    /// Reports the position, after acting on what the standstill watch makes of it.
    void tick();
    /// Builds the backend's player for the media again (a new decoder and sound stream) and plays
    /// on from where it stood.
    void restartAt(qint64 position);

    QMediaPlayer *player_;
    QAudioOutput *audioOutput_;
    QMediaDevices *devices_;
    QTimer ticker_;
    std::function<void(double)> timeObserver_;
    std::function<void()> endObserver_;
    std::optional<QString> error_;
    /// A position asked for before the media could be sought (while it still loads): the backend
    /// would drop it, so it is applied as soon as seeking works.
    std::optional<qint64> pendingPosition_;
    QUrl source_;
    PlaybackStandstill standstill_;
    /// Whether `error_` is the standstill's: Play tries again after it.
    bool stoppedStandingStill_ = false;
};

} // namespace quillon
