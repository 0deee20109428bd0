#include "platform/archive/InstallationLock.h"

#include "platform/archive/ArchiveError.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::archive {

namespace fs = std::filesystem;

namespace {

/// How often a waiting installation looks whether the holder is done; a stop ends the wait at once.
constexpr std::chrono::milliseconds lockPollInterval{50};

[[noreturn]] void failLocking(const fs::path &file, const std::string &what, int error) {
    throw ArchiveError(ArchiveError::Code::writeFailed,
                       "The installation lock " + file.string() + " could not be " + what + ": " + std::strerror(error));
}

/// True when `fd` still is the file at `path`: removing the folder that holds the lock file
/// (a removed engine) leaves a holder locking a file that no other installation opens.
bool isFileAt(int fd, const fs::path &path) {
    struct stat opened {};
    struct stat current {};
    if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &current) != 0) return false;
    return opened.st_dev == current.st_dev && opened.st_ino == current.st_ino;
}

/// Sleeps for the poll interval; false when `stop` was requested before or during it.
bool pauseUnlessStopped(const std::stop_token &stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock hold(mutex);
    return !woken.wait_for(hold, stop, lockPollInterval, [] { return false; }) && !stop.stop_requested();
}

} // namespace

fs::path InstallationLock::normalized(const fs::path &destination) {
    fs::path result = destination.lexically_normal();
    if (result.filename().empty()) result = result.parent_path();
    return result;
}

fs::path InstallationLock::lockFileOf(const fs::path &destination) {
    const fs::path place = normalized(destination);
    return place.parent_path() / ("." + place.filename().string() + ".lock");
}

InstallationLock::InstallationLock(const fs::path &destination, std::stop_token stop)
    : destination_(normalized(destination)) {
    const fs::path file = lockFileOf(destination_);
    std::error_code error;
    fs::create_directories(destination_.parent_path(), error);
    const auto cancelled = [&] {
        return ArchiveError(ArchiveError::Code::cancelled,
                            "The installation of " + destination_.string() + " was cancelled while another one ran.");
    };
    for (;;) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EINTR) continue;
            failLocking(file, "created", errno);
        }
        bool locked = false;
        while (!locked) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                continue;
            }
            const int lockError = errno;
            if (lockError == EINTR) continue;
            if (lockError != EWOULDBLOCK) {
                ::close(fd);
                failLocking(file, "taken", lockError);
            }
            waited_ = true;
            if (!pauseUnlessStopped(stop)) {
                ::close(fd);
                throw cancelled();
            }
        }
        if (isFileAt(fd, file)) {
            fd_ = fd;
            return;
        }
        ::close(fd); // the file was removed or replaced while we waited: lock the one there now
    }
}

InstallationLock::InstallationLock(InstallationLock &&other) noexcept
    : destination_(std::move(other.destination_)), fd_(other.fd_), waited_(other.waited_) {
    other.fd_ = -1;
}

InstallationLock &InstallationLock::operator=(InstallationLock &&other) noexcept {
    if (this != &other) {
        release();
        destination_ = std::move(other.destination_);
        fd_ = other.fd_;
        waited_ = other.waited_;
        other.fd_ = -1;
    }
    return *this;
}

InstallationLock::~InstallationLock() { release(); }

void InstallationLock::release() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

} // namespace platform::archive
