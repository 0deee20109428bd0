#include "QuillonDesk/Services/MediaReadWait.h"

#include <array>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillon {

namespace {

/// The system calls a demuxer makes on its media file.
constexpr std::array fileCalls = {
    long(SYS_read),       long(SYS_pread64), long(SYS_readv), long(SYS_preadv), long(SYS_preadv2),
    long(SYS_openat),     long(SYS_lseek),   long(SYS_fstat), long(SYS_statx),
#ifdef SYS_newfstatat
    long(SYS_newfstatat),
#endif
};

/// The start of a small /proc file, or nothing when it cannot be read.
std::string head(const std::string &path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return {};
    char buffer[64];
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer - 1);
    ::close(descriptor);
    return count > 0 ? std::string(buffer, std::size_t(count)) : std::string();
}

bool insideFileCall(const std::string &task) {
    // "<number> <arguments...>" while the thread is inside a system call, "running" or "-1 ..."
    // otherwise.
    const std::string call = head(task + "/syscall");
    if (call.empty() || call[0] < '0' || call[0] > '9') return false;
    const long number = std::strtol(call.c_str(), nullptr, 10);
    for (const long fileCall : fileCalls)
        if (number == fileCall) return true;
    return false;
}

} // namespace

bool MediaReadWait::isWaiting() {
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks) return false;
    bool waiting = false;
    while (const dirent *entry = ::readdir(tasks)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        if (head(task + "/comm") == "Demuxer\n" && insideFileCall(task)) {
            waiting = true;
            break;
        }
    }
    ::closedir(tasks);
    return waiting;
}

} // namespace quillon
