#pragma once

#include <QString>

namespace quillon {

/// One running copy's hold on its data folder: the system's exclusive `flock` on the folder's
/// lock file, kept for the life of this object. The system drops it when the process ends, however
/// it ends, so a copy that was killed never keeps the next start out. The file is opened, never
/// written: what it holds (nothing, bytes a power cut left, another computer's name written by an
/// older version) means nothing, and a disk without free space takes the lock as any other.
class DataFolderLock {
public:
    enum class Outcome {
        /// This process holds the folder.
        held,
        /// Another running process holds it.
        heldElsewhere,
        /// The lock file cannot be opened (a read-only folder without one) or the file system
        /// takes no locks: nothing holds the folder, and no copy is kept out for it.
        unavailable,
    };

    /// Opens the lock file at `path`, creating it when missing, and takes the lock without waiting.
    explicit DataFolderLock(const QString &path);
    /// Lets the folder go.
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock &) = delete;
    DataFolderLock &operator=(const DataFolderLock &) = delete;

    Outcome outcome() const { return outcome_; }

private:
    int fd_ = -1;
    Outcome outcome_ = Outcome::unavailable;
};

} // namespace quillon
