#include "QuillonDesk/Services/DocumentStore.h"

#include "QuillonDesk/Model/TranscriptJSONDecoder.h"
#include "QuillonDesk/Model/TranscriptJSONEncoder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

QString setAsidePathFor(const QString &storePath) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString candidate = storePath + QStringLiteral(".unreadable-") + stamp;
    // Two unreadable starts within one second keep both files.
    for (int suffix = 2; QFileInfo::exists(candidate); ++suffix)
        candidate = storePath + QStringLiteral(".unreadable-") + stamp + QStringLiteral("-%1").arg(suffix);
    return candidate;
}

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
            result.documents = TranscriptJSONDecoder().decodeDocuments(bytes);
            dropForeignMediaAddresses(result.documents);
            result.outcome = LoadResult::Outcome::loaded;
            return result;
        } catch (const std::exception &) {
            // Not decodable: handled below like an unreadable file.
        }
    }
    result.documents.clear();
    result.outcome = LoadResult::Outcome::unreadable;
    result.setAsidePath = setAsidePathFor(storePath_);
    std::lock_guard lock(mutex_);
    pendingSetAside_ = result.setAsidePath;
    return result;
}

void DocumentStore::save(Snapshot snapshot) {
    Snapshot replaced;
    {
        std::lock_guard lock(mutex_);
        replaced = std::exchange(waiting_, std::move(snapshot));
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

void DocumentStore::runWriter() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || waiting_; });
        if (!waiting_)
            return; // stopping, and the newest snapshot is written
        Snapshot snapshot = std::exchange(waiting_, nullptr);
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
        writing_ = false;
        ++writeCount_;
        changed_.notify_all();
    }
}

std::optional<QString> DocumentStore::write(const std::vector<TranscriptDocument> &documents) {
    const QFileInfo target(storePath_);
    if (!QDir().mkpath(target.absolutePath()))
        return QStringLiteral("The folder %1 could not be created.").arg(target.absolutePath());

    QString setAside;
    {
        std::lock_guard lock(mutex_);
        setAside = pendingSetAside_;
    }
    if (!setAside.isEmpty()) {
        // The unreadable file is never overwritten: it moves aside first, or nothing is written.
        if (QFileInfo::exists(storePath_) && !QFile::rename(storePath_, setAside))
            return QStringLiteral("The unreadable transcript file could not be moved aside to %1.").arg(setAside);
        {
            std::lock_guard lock(mutex_);
            pendingSetAside_.clear();
        }
        emit unreadableFileSetAside(setAside);
    }

    QByteArray bytes;
    try {
        bytes = TranscriptJSONEncoder().encode(documents);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    QSaveFile file(storePath_);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace quillon
