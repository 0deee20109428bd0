#pragma once

#include <QString>

namespace quillon {

/// One running copy's hold on its data folder: the system's exclusive `flock` on the folder's
/// lock file and on the folder itself, kept for the life of this object. The system drops it when
/// the process ends, however it ends, so a copy that was killed never keeps the next start out.
/// Both are opened for reading only, as the lock needs no more: a lock file that belongs to
/// another user or a folder restored read-only still keeps a second copy out. Every copy takes
/// whichever of the two it can open, and another copy holding either keeps it out, so two copies
/// never hold different ones. The file is never written: what it holds (nothing, bytes a power
/// cut left, another computer's name written by an older version) means nothing, and a disk
/// without free space takes the lock as any other.
class DataFolderLock {
public:
    enum class Outcome {
        /// This process holds the folder.
        held,
        /// Another running process holds it.
        heldElsewhere,
        /// Neither the lock file nor the folder can be opened and locked (`reason` says why):
        /// nothing keeps a second copy out.
        unavailable,
    };

    /// Opens the lock file at `path` (creating it when missing and the folder allows) and its
    /// folder, and takes the lock on each without waiting.
    explicit DataFolderLock(const QString &path);
    /// Lets the folder go.
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock &) = delete;
    DataFolderLock &operator=(const DataFolderLock &) = delete;

    Outcome outcome() const { return outcome_; }
    /// Why the lock file could not be locked, in the system's words, when the outcome is `unavailable`.
    const QString &reason() const { return reason_; }

private:
    /// Locks `fd` and keeps it in `held`; 0, or the errno of the failed open (`fd` < 0) or lock.
    static int take(int fd, int &held);
    void release();

    int fileFd_ = -1;
    int folderFd_ = -1;
    Outcome outcome_ = Outcome::unavailable;
    QString reason_;
};

} // namespace quillon
