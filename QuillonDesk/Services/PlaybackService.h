#pragma once

#include "QuillonDesk/Services/Player.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quillon {

/// Plays the saved media of one transcript document at a time and publishes position, length,
/// play state, speed and the last error for the playback bar, the rows and the video panel.
///
/// GUI thread only. Only local files are played: any other address fails like a missing file.
class PlaybackService : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QUuid> loadedDocumentID READ loadedDocumentID NOTIFY loadedDocumentIDChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(float playbackRate READ playbackRate WRITE setPlaybackRate NOTIFY playbackRateChanged)

public:
    using PlayerFactory = std::function<std::unique_ptr<Player>()>;

    static constexpr const char *missingMediaMessage = "The saved media file could not be found.";

    /// `makePlayer` builds the player of each load; Qt Multimedia's by default.
    explicit PlaybackService(PlayerFactory makePlayer = {}, QObject *parent = nullptr);
    ~PlaybackService() override;

    std::optional<QUuid> loadedDocumentID() const { return loadedDocumentID_; }
    bool isPlaying() const { return isPlaying_; }
    double currentTime() const { return currentTime_; }
    double duration() const { return duration_; }
    std::optional<QString> errorMessage() const { return errorMessage_; }
    float playbackRate() const { return playbackRate_; }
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

signals:
    void loadedDocumentIDChanged();
    void isPlayingChanged(bool isPlaying);
    void currentTimeChanged(double currentTime);
    void durationChanged(double duration);
    void errorMessageChanged();
    void playbackRateChanged(float playbackRate);
    void playerChanged();

private:
    void setLoadedDocumentID(std::optional<QUuid> value);
    void setIsPlaying(bool value);
    void setCurrentTime(double value);
    void setDuration(double value);
    void setErrorMessage(std::optional<QString> value);
    void onPlayerTick(double seconds);

    PlayerFactory makePlayer_;
    std::unique_ptr<Player> player_;
    std::optional<QUuid> loadedDocumentID_;
    bool isPlaying_ = false;
    double currentTime_ = 0;
    double duration_ = 0;
    std::optional<QString> errorMessage_;
    float playbackRate_ = 1.0f;
};

} // namespace quillon
