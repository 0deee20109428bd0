#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quillon {

/// Keeps the transcript list in one JSON file ("transcripts.json"). The file is read once at
/// start-up and rewritten whole after every change, by one writer thread that takes snapshots in
/// the order they were saved; the caller never waits for a write.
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
    /// Writes every queued snapshot, then ends the writer thread.
    ~DocumentStore() override;

    const QString &storePath() const { return storePath_; }

    /// Reads and decodes the store file, all or nothing.
    LoadResult load();
    /// Queues one write of `snapshot`; returns at once. Snapshots are written one at a time, in the
    /// order of the calls, each atomically (the file holds either the previous or the new list).
    void save(Snapshot snapshot);
    /// Waits until every snapshot queued so far has been written (or has failed).
    void flush();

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
    std::deque<Snapshot> queue_;
    bool writing_ = false;
    bool stopping_ = false;
    /// Set by a load that found an unreadable file; the writer moves it aside before writing.
    QString pendingSetAside_;
    bool failing_ = false;
    std::thread writer_;
};

} // namespace quillon
