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
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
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

/// The document a file in the folder was made for: none for a partial copy (a hidden file) and for
/// a name that is no copy's.
std::optional<QUuid> ownerOf(const QString &fileName) {
    if (fileName.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QUuid owner = QUuid::fromString(fileName.left(36));
    return owner.isNull() ? std::nullopt : std::optional<QUuid>(owner);
}

/// What the store must find free at any time. It writes a whole new "transcripts.json" beside the
/// old one, which stays until the new one is complete, and may first keep a copy of the old one
/// aside: twice the store. Twice that again, for a list that grows while a copy is kept; and never
/// less than what the settings, a few edits and the file system's own bookkeeping take.
qint64 roomForStore(const QString &storePath) {
    constexpr qint64 least = qint64(64) << 20;
    const qint64 store = storePath.isEmpty() ? 0 : std::max<qint64>(0, QFileInfo(storePath).size());
    return least + 4 * store;
}

/// A copy holds the media's packets again; its container's index may be a little larger than the
/// source's.
qint64 expectedSizeOfCopy(const QString &media) {
    const qint64 size = QFileInfo(media).size();
    return size + size / 16;
}

std::optional<qint64> systemFreeSpace(const QString &folder) {
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(QFile::encodeName(folder).toStdString(), error);
    if (error)
        return std::nullopt;
    return qint64(std::min<std::uintmax_t>(space.available, std::numeric_limits<qint64>::max()));
}

QString sizeText(qint64 bytes) { return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat); }

} // namespace

QString PlaybackCopies::folderIn(const QString &dataRoot) {
    return QDir(dataRoot).filePath(QStringLiteral("Playback Copies"));
}

PlaybackCopies::PlaybackCopies() : PlaybackCopies(folderIn(ApplicationFolders::dataRoot())) {}

PlaybackCopies::PlaybackCopies(QString folder, QString storePath, FreeSpaceReader freeSpace)
    : folder_(std::move(folder)), storePath_(std::move(storePath)), freeSpace_(std::move(freeSpace)) {
    if (!freeSpace_)
        freeSpace_ = systemFreeSpace;
}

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

void PlaybackCopies::checkRoom(qint64 copyBytes, qint64 written) const {
    const std::optional<qint64> measured = freeSpace_(folder_);
    // Where the system does not say, the copy is tried: a full disk ends it with its own error.
    if (!measured)
        return;
    const qint64 free = *measured + written;
    const qint64 kept = roomForStore(storePath_);
    if (free - copyBytes >= kept)
        return;
    throw std::runtime_error(QStringLiteral("There is not enough free space for it: it needs about %1, and %2 must "
                                            "stay free for the transcripts, but %3 is free.")
                                 .arg(sizeText(copyBytes), sizeText(kept), sizeText(free))
                                 .toStdString());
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
    checkRoom(expectedSizeOfCopy(media), 0);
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
    // Kept only while it leaves the store its room: the estimate may fall short, and other files
    // may have taken room while it was written.
    try {
        const qint64 size = QFileInfo(partial).size();
        checkRoom(size, size);
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
    if (stop.stop_requested()) {
        QFile::remove(partial);
        throw ventrix::CancellationError();
    }
    const QString copy = folder.filePath(name + QLatin1Char('.') + QString::fromStdString(written->extension));
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(copy).constData()) != 0) {
        const int error = errno;
        QFile::remove(partial);
        throw std::runtime_error(
            QStringLiteral("The copy %1 could not be kept: %2").arg(copy, QString::fromLocal8Bit(std::strerror(error))).toStdString());
    }
    // Whoever stopped the copy may have cleared the folder before the copy got its name (its
    // document deleted, its media replaced): it goes as it would have gone then.
    if (stop.stop_requested()) {
        QFile::remove(copy);
        throw ventrix::CancellationError();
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

void PlaybackCopies::clear() const {
    const QDir folder(folder_);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(folder.filePath(name));
}

void PlaybackCopies::sweep(const QSet<QUuid> &documents) const {
    const QDir folder(folder_);
    QFileInfoList kept;
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const std::optional<QUuid> owner = ownerOf(entry.fileName());
        if (owner && documents.contains(*owner))
            kept.push_back(entry);
        else
            QFile::remove(entry.filePath());
    }
    // One copy at most, as while the application runs: the one made last.
    std::sort(kept.begin(), kept.end(),
              [](const QFileInfo &one, const QFileInfo &other) { return one.lastModified() > other.lastModified(); });
    for (qsizetype index = 1; index < kept.size(); ++index)
        QFile::remove(kept[index].filePath());
}

} // namespace quillon
