#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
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
            /// The file exists but could not be read or decoded. It is moved aside, as it is, to
            /// `setAsidePath`, so that no write ever replaces it.
            unreadable,
        };
        Outcome outcome = Outcome::missing;
        std::vector<TranscriptDocument> documents;
        /// The file was loaded but holds members this version does not know (a newer version wrote
        /// it): a copy of it is kept at `setAsidePath` before the first write drops them.
        bool writtenByNewerVersion = false;
        /// Where the load kept the unreadable file ("transcripts.json.unreadable-<UTC time>") or the
        /// copy of a newer version's file ("transcripts.json.newer-version-<UTC time>"). Empty when
        /// there was nothing to keep, or when it could not be done at load: the writer then keeps
        /// it before its first write (and writes nothing until it has), and says so with
        /// `fileSetAside`.
        QString setAsidePath;
    };

    explicit DocumentStore(QString storePath, QObject *parent = nullptr);
    /// Writes the waiting snapshot, then ends the writer thread.
    ~DocumentStore() override;

    const QString &storePath() const { return storePath_; }

    /// Reads and decodes the store file, all or nothing, and keeps aside at once what the next
    /// write must not replace (see LoadResult).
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
    /// Why the newest finished write failed; none when it succeeded or nothing was written yet.
    /// Set once `writeFailed` of that write has been emitted.
    std::optional<QString> lastWriteFailure();
    /// The newest list saved is the one the file holds already (the list just loaded, written back
    /// in this version's format): a failed write of it loses nothing.
    void markSavedListAsOnDisk();
    /// A list saved since the file last took one, or since `markSavedListAsOnDisk`, is not on disk:
    /// not written yet, or its write failed.
    bool holdsUnwrittenChanges();

signals:
    /// The first write of a run of failed writes failed; `message` says why. A successful write
    /// ends the run, so a store that keeps failing is reported once, not on every change.
    void writeFailed(const QString &message);
    /// A write succeeded after failures had been reported.
    void writeRecovered();
    /// The writer kept the store file at `path` before its first write, as the load could not.
    void fileSetAside(const QString &path);

private:
    /// What the load could not keep aside itself.
    struct SetAside {
        QString path;
        /// Copied (the store file stays for the next write to replace) rather than moved.
        bool copy = false;
    };

    /// Moves or copies the store file to `setAside.path`; true when done (or there is no file).
    bool keepAside(const SetAside &setAside) const;
    /// Keeps the file aside under a new name with `kind` in it; the name, or an empty text when
    /// that failed and the writer is left to do it.
    QString keepAsideAtLoad(const QString &kind, bool copy);
    void runWriter();
    /// One write; returns the failure text or none.
    std::optional<QString> write(const std::vector<TranscriptDocument> &documents);

    QString storePath_;
    std::mutex mutex_;
    std::condition_variable changed_;
    /// The newest snapshot not yet taken by the writer, and its number in the order of saves.
    Snapshot waiting_;
    std::uint64_t waitingNumber_ = 0;
    /// Saves so far; the number of the newest snapshot written successfully; the number of the
    /// newest snapshot the file held already.
    std::uint64_t savedCount_ = 0;
    std::uint64_t writtenThrough_ = 0;
    std::uint64_t onDiskThrough_ = 0;
    bool writing_ = false;
    std::size_t writeCount_ = 0;
    std::optional<QString> lastWriteFailure_;
    bool stopping_ = false;
    /// Set by a load that could not keep the file aside; the writer does it before writing.
    SetAside pendingSetAside_;
    bool failing_ = false;
    std::thread writer_;
};

} // namespace quillon
