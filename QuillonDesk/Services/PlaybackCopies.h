#pragma once

#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <stop_token>

namespace quillon {

/// Copies of saved media that the player plays in the media's place.
///
/// Qt Multimedia's FFmpeg backend (Qt 6.4) takes a file's length from its tracks and seeks only
/// within that length, and it plays each packet at its stored timestamp. Matroska and WebM state no
/// track's length, so every seek there lands at the start; a transport stream's clock starts where
/// the broadcast's stood (a second or two in, or 1000 s and more), so its sound comes early by that
/// much while the position reads the time asked for. A copy holds the same coded sound and picture
/// in a container that states each track's length, its clock moved to start at 0: the time the
/// player shows is then the time the transcript counts from the start of the media. The same
/// copy carries sound the player decodes wrongly from the file as it is (a bare MPEG audio layer II
/// stream) in a container it decodes it right from.
///
/// The copies live in the application's own folder "Playback Copies", named "<document id>-<stamp>.
/// <extension>" ("." before and ".partial" after while one is written). The stamp is taken from the
/// media file's name, size and modification time, so that media replaced in place never plays
/// through an old copy. The folder shares its volume with the transcript store, and a copy never
/// takes the room the store needs for its next writes: one that would is not made, or not kept.
class PlaybackCopies {
public:
    /// "<dataRoot>/Playback Copies".
    static QString folderIn(const QString &dataRoot);

    /// Free bytes on the volume that holds a folder; none when the system does not say.
    using FreeSpaceReader = std::function<std::optional<qint64>(const QString &folder)>;

    /// The copies in the application's data folder.
    PlaybackCopies();
    /// The copies in `folder`, on the volume that holds the transcript store `storePath` (none
    /// given: a store of no size yet). `freeSpace` reads the volume's free room, the system's own
    /// figure by default.
    explicit PlaybackCopies(QString folder, QString storePath = {}, FreeSpaceReader freeSpace = {});

    const QString &folder() const { return folder_; }

    /// Whether the player plays `media` only through a copy: its tracks state no length, its clock
    /// starts away from 0, or the player decodes its sound wrongly as it is. Reads the container's
    /// header, as the player does when it opens the file. False for a file that is no media: the
    /// player reports that itself.
    static bool isNeededFor(const QString &media);
    /// The finished copy of `media` for `documentID`, when there is one.
    std::optional<QString> existing(const QUuid &documentID, const QString &media) const;
    /// Makes the copy of `media` for `documentID` and returns its path. Blocks for as long as
    /// reading and writing the whole file takes: call it off the GUI thread. Throws
    /// std::runtime_error with the reason when no copy can be made (the reason names the lack of
    /// room where the copy would leave the store less than it needs), and ventrix::CancellationError
    /// once `stop` is requested; either way no copy is left behind.
    QString make(const QUuid &documentID, const QString &media, std::stop_token stop) const;
    /// Removes every copy made for `documentID`, finished or not.
    void remove(const QUuid &documentID) const;
    /// Removes every copy, finished or not.
    void clear() const;
    /// Removes the copies of documents not among `documents` and every partial copy, and keeps one
    /// copy at most (the one made last): at start, when no copy is being made.
    void sweep(const QSet<QUuid> &documents) const;

private:
    /// "<document id>-<stamp>" of `media` for `documentID`.
    static QString nameOf(const QUuid &documentID, const QString &media);
    /// Throws std::runtime_error, with the figures, when a copy of `copyBytes` leaves the store
    /// less room than it needs; `written` of them are on the volume already.
    void checkRoom(qint64 copyBytes, qint64 written) const;

    QString folder_;
    QString storePath_;
    FreeSpaceReader freeSpace_;
};

} // namespace quillon
