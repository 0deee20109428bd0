#pragma once

#include "QuillonDesk/Services/PlaybackStandstill.h"
#include "QuillonDesk/Services/Player.h"
#include "QuillonDesk/Services/SeekLanding.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace quillon {

/// The player over Qt Multimedia: a QMediaPlayer with its audio output; the video panel attaches a
/// video sink to `mediaPlayer()`. A 0.1 s timer stands in for the periodic time observer, and the
/// end-of-media status for the end notification.
///
/// The media gets the sound output only while sound can go to the sound server
/// (`SoundOutputWatch`): sound written where it cannot go would end the process or stop its window.
/// When the connection to the server is lost, or the server's only output goes, playback stops at
/// once with the reason as the item's error. Playback whose position stands still for another
/// reason (`PlaybackStandstill`) stops with what is known of it: media without sound, a disk that
/// does not answer (`MediaReadWait`), no output, or an output that takes nothing; the last only
/// after a seek to where it stands has not got it moving (`nudgeDecoder`). Play after such a
/// stop tries again, with a new decoder and sound stream when sound can go somewhere it could not
/// go before, or no longer goes where it went.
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
    /// The reason playback stopped when the connection to the sound server was lost and Qt is about
    /// to connect again, or has.
    static constexpr const char *soundServerLostMessage =
        "Playback stopped because the connection to the sound server was lost. Once the sound server "
        "runs again, press Play to try again.";
    /// The same, once Qt has given the connection up for this run.
    static constexpr const char *soundServerGoneMessage =
        "Playback stopped because the connection to the sound server was lost and cannot be made "
        "again while Quillon runs. Make sure the sound server runs, then quit Quillon and open it "
        "again to play sound.";
    /// The reason playback stopped when nothing moved in media that has no sound.
    static constexpr const char *noSoundTrackMessage = "Playback stopped because the media has no sound to play.";
    /// The reason playback stopped when nothing moved while the media file's disk did not answer.
    static constexpr const char *mediaNotAnsweringMessage =
        "Playback stopped because the disk that holds the media does not answer. Press Play to try "
        "again once it does.";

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
    /// Why the player stopped playback of its own accord.
    enum class Stop { none, soundServer, noOutput, noSound, outputStalled, mediaNotAnswering };

    /// Gives the media the sound output when sound can go there, and none otherwise. Only while
    /// there is no decoder: the backend gives a decoder's sound thread no new output safely.
    void attachOutputIfSoundCanGo();
    /// Whether the decoder's sound output no longer matches where sound can go.
    bool needsNewDecoder() const;
    /// Where the backend's player stands, a seek it could not take yet aside: what the standstill
    /// watch reads.
    double playedSeconds() const;
    /// Moves the backend's player to `position` (milliseconds), which it can be sought to now.
    void moveTo(qint64 position);
    /// Reports the position, after acting on what the sound output and the standstill watch say.
    void tick();
    void stopBecause(Stop reason);
    /// Why media with sound cannot play now, when that is known without waiting: the connection is
    /// lost or the server has no output.
    std::optional<Stop> knownSilence() const;
    /// Wakes a decoder whose threads all sleep although playback is asked for, and watches on.
    void nudgeDecoder();
    /// Why the position stood still, from what is known of the media, its file and the output.
    Stop standstillReason() const;
    QString message(Stop reason) const;
    /// Builds the backend's decoder for the media again, with the output sound can go to now, and
    /// plays on from `position`.
    void rebuildAt(qint64 position);

    QMediaPlayer *player_;
    QAudioOutput *audioOutput_;
    QTimer ticker_;
    std::function<void(double)> timeObserver_;
    std::function<void()> endObserver_;
    std::optional<QString> error_;
    /// A position asked for before the media could be sought (while it still loads): the backend
    /// would drop it, so it is applied as soon as seeking works.
    std::optional<qint64> pendingPosition_;
    /// The last seek, until the backend reports a position reached from it.
    SeekLanding landing_;
    QUrl source_;
    PlaybackStandstill standstill_;
    /// Whether the decoder plays into the sound output, the connection losses counted when it was
    /// built, and whether the output has gone since: a decoder whose output has gone writes into a
    /// stream that no longer exists.
    bool outputAttached_ = false;
    std::uint64_t lossesAtBuild_ = 0;
    bool outputWentAway_ = false;
    /// Why playback stopped of its own accord; Play tries again after it.
    Stop stopped_ = Stop::none;
};

} // namespace quillon
