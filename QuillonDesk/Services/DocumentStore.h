#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quillon {

/// Keeps the transcript list in one JSON file ("transcripts.json"). The file is read once at
/// start-up and rewritten whole after every change, by one writer thread; the caller never waits
/// for a write.
///
/// Each snapshot holds the whole list, so a newer one holds every change of an older one: while
/// a write runs, at most one snapshot waits, and a newer save replaces it. Fast edits (typing in
/// a large library) therefore cost one write at a time, memory stays bounded, and the file always
/// ends at the newest state; every save is still followed by a write that includes it.
///
/// Threads: `load`, `save`, `flush` and the destructor are called on one thread (the GUI thread).
/// The signals are emitted from the writer thread; connect them with the default (queued)
/// connection to receivers on the GUI thread.
class DocumentStore : public QObject {
    Q_OBJECT
public:
    using Snapshot = std::shared_ptr<const std::vector<TranscriptDocument>>;

    struct LoadResult {
        enum class Outcome {
            /// The file was decoded; `documents` holds it (possibly empty).
            loaded,
            /// There is no store file yet: the normal first start.
            missing,
            /// The file exists but could not be read or decoded. It is left untouched, and moved
            /// aside to `setAsidePath` before the first write replaces it.
            unreadable,
        };
        Outcome outcome = Outcome::missing;
        std::vector<TranscriptDocument> documents;
        /// Where an unreadable file will be kept ("transcripts.json.unreadable-<UTC time>").
        QString setAsidePath;
    };

    explicit DocumentStore(QString storePath, QObject *parent = nullptr);
    /// Writes the waiting snapshot, then ends the writer thread.
    ~DocumentStore() override;

    const QString &storePath() const { return storePath_; }

    /// Reads and decodes the store file, all or nothing.
    LoadResult load();
    /// Makes `snapshot` the next one to write, in place of any snapshot still waiting; returns at
    /// once. Writes run one at a time, each atomically (the file holds either the previous or the
    /// new list), and never go back to an older snapshot.
    void save(Snapshot snapshot);
    /// Waits until the newest snapshot saved so far has been written (or has failed).
    void flush();
    /// Snapshots saved but not yet being written: 0 or 1.
    std::size_t waitingSnapshotCount();
    /// Writes finished so far, successful or not.
    std::size_t writeCount();

signals:
    /// The first write of a run of failed writes failed; `message` says why. A successful write
    /// ends the run, so a store that keeps failing is reported once, not on every change.
    void writeFailed(const QString &message);
    /// A write succeeded after failures had been reported.
    void writeRecovered();
    /// The unreadable store file was moved to `path` before the first write.
    void unreadableFileSetAside(const QString &path);

private:
    void runWriter();
    /// One write; returns the failure text or none.
    std::optional<QString> write(const std::vector<TranscriptDocument> &documents);

    QString storePath_;
    std::mutex mutex_;
    std::condition_variable changed_;
    /// The newest snapshot not yet taken by the writer.
    Snapshot waiting_;
    bool writing_ = false;
    std::size_t writeCount_ = 0;
    bool stopping_ = false;
    /// Set by a load that found an unreadable file; the writer moves it aside before writing.
    QString pendingSetAside_;
    bool failing_ = false;
    std::thread writer_;
};

} // namespace quillon
