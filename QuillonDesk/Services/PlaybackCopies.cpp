#include "QuillonDesk/Services/PlaybackCopies.h"

#include "QuillonDesk/Services/ApplicationFolders.h"

#include "VentrixCore/Core/Cancellation.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTimeline.h"
#include "platform/media/StreamCopier.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace quillon {

namespace {

/// A clock that starts this close to 0 plays right: MP3's and Opus's encoder delays are a few
/// hundredths of a second, less than one of the player's position reports (every 0.1 s).
constexpr double startTolerance = 0.1;

/// Containers the player finds each track's length in and seeks in, in the order a copy tries
/// them: MPEG-4 takes most codecs (H.264, HEVC, VP9, AV1, MPEG-2 and MPEG-4 pictures; AAC, MP3,
/// MPEG layer II, AC-3, Opus, Vorbis and FLAC sound), QuickTime uncompressed sound, Ogg VP8 and
/// Theora.
const std::vector<std::string> playableContainers = {"mp4", "mov", "ogg"};

/// The player turns MPEG audio layer II into noise when it reads it as a bare stream (a ".mp2"
/// file), and plays the same sound right from any container around it.
bool soundIsDecodedWrongly(const platform::media::MediaTimeline &timeline) {
    return timeline.containerName == "mp3" &&
           std::find(timeline.soundCodecs.begin(), timeline.soundCodecs.end(), "mp2") != timeline.soundCodecs.end();
}

QString idText(const QUuid &documentID) { return documentID.toString(QUuid::WithoutBraces).toUpper(); }

} // namespace

QString PlaybackCopies::folderIn(const QString &dataRoot) {
    return QDir(dataRoot).filePath(QStringLiteral("Playback Copies"));
}

PlaybackCopies::PlaybackCopies() : PlaybackCopies(folderIn(ApplicationFolders::dataRoot())) {}

PlaybackCopies::PlaybackCopies(QString folder) : folder_(std::move(folder)) {}

bool PlaybackCopies::isNeededFor(const QString &media) {
    try {
        const auto timeline = platform::media::MediaTimeline::of(QFile::encodeName(media).toStdString());
        return timeline.hasTracks && (!timeline.tracksStateLength || std::abs(timeline.startSeconds) > startTolerance ||
                                      soundIsDecodedWrongly(timeline));
    } catch (const platform::media::MediaError &) {
        return false;
    }
}

QString PlaybackCopies::nameOf(const QUuid &documentID, const QString &media) {
    const QFileInfo info(media);
    const QByteArray identity = QStringLiteral("%1\n%2\n%3")
                                    .arg(info.fileName())
                                    .arg(info.size())
                                    .arg(info.lastModified().toMSecsSinceEpoch())
                                    .toUtf8();
    const QByteArray stamp = QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(16);
    return idText(documentID) + QLatin1Char('-') + QString::fromLatin1(stamp);
}

std::optional<QString> PlaybackCopies::existing(const QUuid &documentID, const QString &media) const {
    const QDir folder(folder_);
    // Unfinished copies are hidden files: the filter never lists them.
    const QStringList found = folder.entryList({nameOf(documentID, media) + QStringLiteral(".*")}, QDir::Files);
    if (found.isEmpty())
        return std::nullopt;
    return folder.filePath(found.first());
}

QString PlaybackCopies::make(const QUuid &documentID, const QString &media, std::stop_token stop) const {
    if (!QDir().mkpath(folder_))
        throw std::runtime_error(QStringLiteral("The folder %1 could not be created.").arg(folder_).toStdString());
    const QString name = nameOf(documentID, media);
    const QDir folder(folder_);
    // What a process that ended in the middle of this copy left: one copy of a document is made at
    // a time, so no other is being written now.
    for (const QString &left : folder.entryList({QLatin1Char('.') + name + QStringLiteral(".*.partial")},
                                                QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(folder.filePath(left));
    const QString partial = folder.filePath(QStringLiteral(".%1.%2.partial")
                                                .arg(name, QUuid::createUuid().toString(QUuid::WithoutBraces)));
    std::optional<platform::media::StreamCopier::Container> written;
    try {
        written = platform::media::StreamCopier::copy(QFile::encodeName(media).toStdString(),
                                                      QFile::encodeName(partial).toStdString(), playableContainers,
                                                      stop);
    } catch (const platform::media::MediaError &error) {
        throw std::runtime_error(error.what());
    }
    if (!written)
        throw ventrix::CancellationError();
    const QString copy = folder.filePath(name + QLatin1Char('.') + QString::fromStdString(written->extension));
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(copy).constData()) != 0) {
        const int error = errno;
        QFile::remove(partial);
        throw std::runtime_error(
            QStringLiteral("The copy %1 could not be kept: %2").arg(copy, QString::fromLocal8Bit(std::strerror(error))).toStdString());
    }
    return copy;
}

void PlaybackCopies::remove(const QUuid &documentID) const {
    const QDir folder(folder_);
    const QString prefix = idText(documentID) + QLatin1Char('-');
    const QStringList names = folder.entryList({prefix + QLatin1Char('*'), QLatin1Char('.') + prefix + QLatin1Char('*')},
                                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        QFile::remove(folder.filePath(name));
}

} // namespace quillon
