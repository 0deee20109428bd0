#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>

namespace ventrix {

/// The exclusive hold on one partial download. Every thread and every process that downloads the
/// same file into the same cache takes it before it touches the partial file, so only one of them
/// writes it and moves it into place; the others wait and then find the file finished.
///
/// The lock is an advisory `flock` on the partial file itself, which the system drops when its
/// holder ends, however it ends: a crashed download never blocks the next one.
class PartialFileLock {
public:
    /// Creates the partial file (and its folders) when it is missing and waits until no one else
    /// holds it. Once held, the file at `partial` is the locked one: a holder that finished while
    /// we waited has moved its file away, and a new empty partial file is locked instead. Throws
    /// CancellationError when `stop` ends the wait, and the file system's error when the file
    /// cannot be created.
    static PartialFileLock acquire(const std::filesystem::path &partial, std::stop_token stop = {});
    /// The lock on an existing partial file when no one holds it; nothing when the file is missing
    /// or in use.
    static std::optional<PartialFileLock> tryAcquire(const std::filesystem::path &partial);

    PartialFileLock(PartialFileLock &&other) noexcept;
    PartialFileLock &operator=(PartialFileLock &&other) noexcept;
    PartialFileLock(const PartialFileLock &) = delete;
    PartialFileLock &operator=(const PartialFileLock &) = delete;
    ~PartialFileLock(); ///< releases the lock

    /// True when another holder had the file when this lock was asked for.
    bool waited() const { return waited_; }
    /// Removes the partial file while the lock is still held (its bytes are not needed).
    void discard();

private:
    PartialFileLock(int fd, std::filesystem::path path, bool waited) : fd_(fd), path_(std::move(path)), waited_(waited) {}
    void release() noexcept;

    int fd_ = -1;
    std::filesystem::path path_;
    bool waited_ = false;
};

} // namespace ventrix
