#include "QuillonDesk/Services/DocumentStore.h"

#include "QuillonDesk/Model/TranscriptJSONDecoder.h"
#include "QuillonDesk/Model/TranscriptJSONEncoder.h"
#include "QuillonDesk/Services/SetAsidePath.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <exception>
#include <utility>

namespace quillon {
namespace {

/// Media of a document is only ever a local file; any other address in the file is dropped on
/// load, so that nothing later reads, plays or deletes through it.
void dropForeignMediaAddresses(std::vector<TranscriptDocument> &documents) {
    for (auto &document : documents) {
        if (document.sourceURL && !document.sourceURL->isLocalFile())
            document.sourceURL.reset();
    }
}

/// "<store>.<kind>-<UTC time>", with a number added when that name is taken.
QString setAsidePathFor(const QString &storePath, const QString &kind) { return SetAsidePath::next(storePath, kind); }

} // namespace

DocumentStore::DocumentStore(QString storePath, QObject *parent)
    : QObject(parent), storePath_(std::move(storePath)), writer_([this] { runWriter(); }) {}

DocumentStore::~DocumentStore() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

DocumentStore::LoadResult DocumentStore::load() {
    LoadResult result;
    QFile file(storePath_);
    if (!file.exists())
        return result;
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (file.error() == QFileDevice::NoError) {
        try {
            TranscriptJSONDecoder::StoreContents contents = TranscriptJSONDecoder().decodeStore(bytes);
            result.documents = std::move(contents.documents);
            dropForeignMediaAddresses(result.documents);
            result.outcome = LoadResult::Outcome::loaded;
            if (!contents.firstUnknownMember.empty()) {
                // The model writes the list back at once, in this version's format, which has no
                // place for what the newer version added: the file as it is stays beside it.
                result.writtenByNewerVersion = true;
                result.setAsidePath = keepAsideAtLoad(QStringLiteral("newer-version"), true);
            }
            return result;
        } catch (const std::exception &) {
            // Not decodable: handled below like an unreadable file.
        }
    }
    result.documents.clear();
    result.outcome = LoadResult::Outcome::unreadable;
    result.setAsidePath = keepAsideAtLoad(QStringLiteral("unreadable"), false);
    return result;
}

QString DocumentStore::keepAsideAtLoad(const QString &kind, bool copy) {
    const SetAside setAside{setAsidePathFor(storePath_, kind), copy};
    if (keepAside(setAside))
        return setAside.path;
    std::lock_guard lock(mutex_);
    pendingSetAside_ = setAside;
    return {};
}

bool DocumentStore::keepAside(const SetAside &setAside) const {
    if (!QFileInfo::exists(storePath_))
        return true;
    return setAside.copy ? QFile::copy(storePath_, setAside.path) : QFile::rename(storePath_, setAside.path);
}

void DocumentStore::save(Snapshot snapshot) {
    Snapshot replaced;
    {
        std::lock_guard lock(mutex_);
        replaced = std::exchange(waiting_, std::move(snapshot));
        waitingNumber_ = ++savedCount_;
    }
    changed_.notify_all();
    // `replaced` (an older whole list) is freed here, outside the lock.
}

void DocumentStore::flush() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !waiting_ && !writing_; });
}

std::size_t DocumentStore::waitingSnapshotCount() {
    std::lock_guard lock(mutex_);
    return waiting_ ? 1 : 0;
}

std::size_t DocumentStore::writeCount() {
    std::lock_guard lock(mutex_);
    return writeCount_;
}

std::optional<QString> DocumentStore::lastWriteFailure() {
    std::lock_guard lock(mutex_);
    return lastWriteFailure_;
}

void DocumentStore::markSavedListAsOnDisk() {
    std::lock_guard lock(mutex_);
    onDiskThrough_ = savedCount_;
}

bool DocumentStore::holdsUnwrittenChanges() {
    std::lock_guard lock(mutex_);
    return savedCount_ > std::max(writtenThrough_, onDiskThrough_);
}

void DocumentStore::runWriter() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || waiting_; });
        if (!waiting_)
            return; // stopping, and the newest snapshot is written
        Snapshot snapshot = std::exchange(waiting_, nullptr);
        const std::uint64_t number = waitingNumber_;
        writing_ = true;
        lock.unlock();
        const std::optional<QString> failure = write(*snapshot);
        snapshot.reset();
        if (failure && !failing_) {
            failing_ = true;
            emit writeFailed(*failure);
        } else if (!failure && failing_) {
            failing_ = false;
            emit writeRecovered();
        }
        lock.lock();
        lastWriteFailure_ = failure;
        if (!failure)
            writtenThrough_ = number;
        writing_ = false;
        ++writeCount_;
        changed_.notify_all();
    }
}

std::optional<QString> DocumentStore::write(const std::vector<TranscriptDocument> &documents) {
    const QFileInfo target(storePath_);
    if (!QDir().mkpath(target.absolutePath()))
        return QStringLiteral("The folder %1 could not be created.").arg(target.absolutePath());

    SetAside setAside;
    {
        std::lock_guard lock(mutex_);
        setAside = pendingSetAside_;
    }
    if (!setAside.path.isEmpty()) {
        // A file the load could not keep aside is never overwritten: it is kept first, or nothing
        // is written.
        if (!keepAside(setAside))
            return QStringLiteral("The earlier transcript file could not be kept aside as %1.").arg(setAside.path);
        {
            std::lock_guard lock(mutex_);
            pendingSetAside_ = {};
        }
        emit fileSetAside(setAside.path);
    }

    QByteArray bytes;
    try {
        bytes = TranscriptJSONEncoder().encode(documents);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    // Unbuffered, so that each write reaches the system as it is made. A write that stops short (at a
    // full disk or the file size limit) is no failure by itself: the rest is written until all of it
    // is there or a write fails, and that failure carries the system's reason ("No space left on
    // device", "File too large"). The previous file stays until the new one is complete.
    QSaveFile file(storePath_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    for (qint64 written = 0; written < bytes.size();) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0)
            return file.errorString();
        written += count;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace quillon
