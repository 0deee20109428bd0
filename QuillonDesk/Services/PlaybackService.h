#pragma once

#include "QuillonDesk/Services/PlaybackCopies.h"
#include "QuillonDesk/Services/PlaybackCopyWorker.h"
#include "QuillonDesk/Services/Player.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace quillon {

/// Plays the saved media of one transcript document at a time and publishes position, length,
/// play state, speed and the last error for the playback bar, the rows and the video panel.
///
/// GUI thread only. Only local files are played: any other address fails like a missing file.
///
/// Media the player would seek in or place on its clock wrongly plays through a copy made for it
/// (`PlaybackCopies`). Loading such media makes its copy on the copies' own thread; until it is ready
/// the service is loaded without a player and `isPreparing`, and the position, play state and speed
/// asked for meanwhile take effect once the player exists. Only the loaded document's copy is made:
/// unloading stops it, and starting it removes the copy kept before, so the folder holds one
/// media's worth at most. When no copy can be made (for want of room among other reasons) the media
/// plays as it is, `errorMessage` says why, and the copy is not tried again for that media.
class PlaybackService : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QUuid> loadedDocumentID READ loadedDocumentID NOTIFY loadedDocumentIDChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(float playbackRate READ playbackRate WRITE setPlaybackRate NOTIFY playbackRateChanged)
    Q_PROPERTY(bool isPreparing READ isPreparing NOTIFY isPreparingChanged)

public:
    using PlayerFactory = std::function<std::unique_ptr<Player>()>;

    static constexpr const char *missingMediaMessage = "The saved media file could not be found.";
    /// Followed by the reason the copy failed.
    static constexpr const char *copyFailedMessage =
        "Playing from a timecode may not work for this file: a copy for playback could not be made: ";

    /// `makePlayer` builds the player of each load, Qt Multimedia's by default; `copies` are where
    /// the copies for playback are kept, the application's data folder by default.
    explicit PlaybackService(PlayerFactory makePlayer = {}, PlaybackCopies copies = {}, QObject *parent = nullptr);
    ~PlaybackService() override;

    std::optional<QUuid> loadedDocumentID() const { return loadedDocumentID_; }
    bool isPlaying() const { return isPlaying_; }
    double currentTime() const { return currentTime_; }
    double duration() const { return duration_; }
    std::optional<QString> errorMessage() const { return errorMessage_; }
    float playbackRate() const { return playbackRate_; }
    /// A document is loaded and its copy for playback is being made: no player yet.
    bool isPreparing() const { return isPreparing_; }
    /// Clamped to 0.5…2; applied at once while playing.
    void setPlaybackRate(float rate);
    /// The loaded media's player (for the video panel), or null.
    Player *player() const { return player_.get(); }

    /// Prepares the document's media; nothing when it is already loaded.
    virtual void load(const QUuid &documentID, const QUrl &mediaURL, double duration);
    virtual void unload();
    virtual void pause();
    virtual void togglePlayback(const QUuid &documentID, const QUrl &mediaURL, double duration);
    virtual void play(const QUuid &documentID, const QUrl &mediaURL, double duration, double fromTime);
    virtual void seek(double time);
    /// Stops making a copy for playback of the document and removes its copies: its media was
    /// deleted or replaced. A load still waiting for that copy is undone. Never waits for the copy.
    void removeCopies(const QUuid &documentID);
    /// Removes the copies that belong to none of `documents` and what copies cut short left: at
    /// start, with the stored documents.
    void sweepCopies(const QSet<QUuid> &documents);

signals:
    void loadedDocumentIDChanged();
    void isPlayingChanged(bool isPlaying);
    void currentTimeChanged(double currentTime);
    void durationChanged(double duration);
    void errorMessageChanged();
    void playbackRateChanged(float playbackRate);
    void isPreparingChanged(bool isPreparing);
    void playerChanged();

private:
    void setLoadedDocumentID(std::optional<QUuid> value);
    void setIsPlaying(bool value);
    void setCurrentTime(double value);
    void setDuration(double value);
    void setErrorMessage(std::optional<QString> value);
    void setIsPreparing(bool value);
    void onPlayerTick(double seconds);
    /// Makes the player of `url`, without starting it.
    void makePlayerFor(const QUrl &url);
    /// A copy has ended, with its path or with the reason it failed. Only the report of the copy
    /// the loaded document waits for changes anything.
    void onCopyFinished(std::uint64_t serial, const std::optional<QString> &copy, const QString &failure);

    PlayerFactory makePlayer_;
    PlaybackCopies copies_;
    std::unique_ptr<Player> player_;
    std::optional<QUuid> loadedDocumentID_;
    bool isPlaying_ = false;
    double currentTime_ = 0;
    double duration_ = 0;
    std::optional<QString> errorMessage_;
    /// The player's error shown as `errorMessage_`: it goes when the player no longer reports it
    /// (playback it stopped was tried again).
    std::optional<QString> playerError_;
    float playbackRate_ = 1.0f;
    bool isPreparing_ = false;
    /// The copy the loaded document waits for, and the media it is made of.
    std::uint64_t preparingSerial_ = 0;
    QString preparingMedia_;
    /// Why no copy could be made of a document's media, by document and media file.
    std::map<std::pair<QUuid, QString>, QString> failedCopies_;
    /// Last: it is stopped and joined first, while everything its reports reach still exists.
    PlaybackCopyWorker copyWorker_;
};

} // namespace quillon
