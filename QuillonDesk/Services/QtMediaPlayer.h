#pragma once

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
class QtMediaPlayer : public QObject, public Player {
    Q_OBJECT
public:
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
};

} // namespace quillon
