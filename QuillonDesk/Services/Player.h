#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quillon {

/// The media player the playback service drives: one media item at a time. The application uses
/// Qt Multimedia (`QtMediaPlayer`); tests may substitute their own.
///
/// Handlers are called on the GUI thread.
class Player {
public:
    virtual ~Player() = default;

    /// Prepares `url` (a local file) without starting playback.
    virtual void load(const QUrl &url) = 0;
    virtual void pause() = 0;
    /// Starts playing at once at `rate`.
    virtual void playImmediately(float rate) = 0;
    /// Changes the speed of playback that runs.
    virtual void setRate(float rate) = 0;
    /// Moves exactly to `seconds`.
    virtual void seek(double seconds) = 0;
    /// The position in seconds.
    virtual double currentTime() const = 0;
    /// The item's length in seconds once known (not finite or absent until then).
    virtual std::optional<double> itemDuration() const = 0;
    /// The item's error, if it failed or stopped. An error the player takes back (Play tried again
    /// after a stop that may pass) is no longer reported.
    virtual std::optional<QString> itemError() const = 0;

    /// Called every 0.1 s with the position in seconds, until removed.
    virtual void setTimeObserver(std::function<void(double seconds)> observer) = 0;
    virtual void removeTimeObserver() = 0;
    /// Called when the item has played to its end.
    virtual void setEndObserver(std::function<void()> observer) = 0;
    virtual void removeEndObserver() = 0;

    /// The object video is drawn through (a QMediaPlayer for the video panel), when there is one.
    virtual QObject *videoSource() { return nullptr; }
};

} // namespace quillon
