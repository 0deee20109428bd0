/*
 * Implements the partial-download lock with open, flock and stat. acquire creates or opens the
 * partial file, then polls a non-blocking exclusive flock until it is free or `stop` fires. It
 * then checks, by device and inode, that the locked descriptor is still the file at the path, and
 * starts over when it is not. The lock lasts as long as the descriptor stays open.
 */
#include "VentrixCore/Hub/PartialFileLock.h"

#include "VentrixCore/Core/Cancellation.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ventrix {

namespace {

/// How often a waiting download looks whether the holder is done; a stop ends the wait at once.
constexpr std::chrono::milliseconds lockPollInterval{50};

int openPartial(const std::filesystem::path &partial, int flags) {
    while (true) {
        // O_CLOEXEC keeps child processes from inheriting the descriptor, and with it the lock.
        const int fd = ::open(partial.c_str(), flags | O_RDWR | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

bool tryLock(int fd) {
    while (true) {
        // On false, errno is left for the caller, so acquire must read it before any other call.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

/// True when `fd` still is the file at `path` (a holder that finished renames it away).
bool isFileAt(int fd, const std::filesystem::path &path) {
    struct stat opened {};
    struct stat current {};
    if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &current) != 0) return false;
    return opened.st_dev == current.st_dev && opened.st_ino == current.st_ino;
}

} // namespace

PartialFileLock PartialFileLock::acquire(const std::filesystem::path &partial, std::stop_token stop) {
    std::filesystem::create_directories(partial.parent_path());
    bool waited = false;
    while (true) {
        throwIfCancelled(stop);
        const int fd = openPartial(partial, O_CREAT);
        if (fd < 0) throw std::system_error(errno, std::generic_category(), "Could not create " + partial.string());
        while (!tryLock(fd)) {
            if (errno != EWOULDBLOCK) {
                // errno is saved before close, which may change it.
                const int saved = errno;
                ::close(fd);
                throw std::system_error(saved, std::generic_category(), "Could not lock " + partial.string());
            }
            waited = true;
            try {
                sleepUnlessCancelled(lockPollInterval, stop);
            } catch (...) {
                ::close(fd);
                throw;
            }
        }
        // Example: A holds inode X and B waits on X. A renames X away, B then locks X, the stat of
        // the path fails, and B loops to create a new file.
        if (isFileAt(fd, partial)) return PartialFileLock(fd, partial, waited);
        ::close(fd); // the file we waited for became the finished download; start from a new one
    }
}

std::optional<PartialFileLock> PartialFileLock::tryAcquire(const std::filesystem::path &partial) {
    // Without O_CREAT, a missing file or any open failure gives nothing.
    const int fd = openPartial(partial, 0);
    if (fd < 0) return std::nullopt;
    if (!tryLock(fd) || !isFileAt(fd, partial)) {
        ::close(fd);
        return std::nullopt;
    }
    return PartialFileLock(fd, partial, false);
}

PartialFileLock::PartialFileLock(PartialFileLock &&other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), waited_(other.waited_) {
    // The moved-from object's destructor then closes nothing.
    other.fd_ = -1;
}

PartialFileLock &PartialFileLock::operator=(PartialFileLock &&other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        waited_ = other.waited_;
        other.fd_ = -1;
    }
    return *this;
}

PartialFileLock::~PartialFileLock() { release(); }

void PartialFileLock::discard() {
    // Unlinks only while the path still names this file, so a newer partial file made by another
    // holder is left alone. The lock itself stays until release.
    if (fd_ >= 0 && isFileAt(fd_, path_)) ::unlink(path_.c_str());
}

void PartialFileLock::release() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

} // namespace ventrix
