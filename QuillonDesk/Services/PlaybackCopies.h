#pragma once

#include <QString>
#include <QUuid>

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
/// The copies live in the application's own folder "Playback Copies", one per document and media
/// file, named "<document id>-<stamp>.<extension>". The stamp is taken from the media file's name,
/// size and modification time, so that media replaced in place never plays through an old copy.
class PlaybackCopies {
public:
    /// "<dataRoot>/Playback Copies".
    static QString folderIn(const QString &dataRoot);

    /// The copies in the application's data folder.
    PlaybackCopies();
    explicit PlaybackCopies(QString folder);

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
    /// std::runtime_error with the reason when no copy can be made, and ventrix::CancellationError
    /// once `stop` is requested; either way no copy is left behind.
    QString make(const QUuid &documentID, const QString &media, std::stop_token stop) const;
    /// Removes every copy made for `documentID`, finished or not.
    void remove(const QUuid &documentID) const;

private:
    /// "<document id>-<stamp>" of `media` for `documentID`.
    static QString nameOf(const QUuid &documentID, const QString &media);

    QString folder_;
};

} // namespace quillon
