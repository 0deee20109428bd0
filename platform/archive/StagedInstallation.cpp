#include "platform/archive/StagedInstallation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::archive {

namespace fs = std::filesystem;

namespace {

/// What the unpacking folders of `destination` are called before their random ending.
std::string stagingPrefix(const fs::path &destination) {
    return "." + destination.filename().string() + ".unpacking-";
}

[[noreturn]] void failWriting(const std::string &what, int error) {
    throw ArchiveError(ArchiveError::Code::writeFailed, what + ": " + std::strerror(error));
}

/// Folders an interrupted installation (a crash, a power cut) left beside `destination`.
void removeLeftovers(const fs::path &destination) {
    const std::string prefix = stagingPrefix(destination);
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(destination.parent_path(), error)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
}

} // namespace

StagedInstallation::StagedInstallation(const fs::path &archive, const fs::path &destination, std::stop_token stop,
                                       const UnpackLimits &limits)
    : destination_(destination.lexically_normal()) {
    if (destination_.filename().empty()) destination_ = destination_.parent_path();
    std::error_code error;
    fs::create_directories(destination_.parent_path(), error);
    removeLeftovers(destination_);
    std::string pattern = (destination_.parent_path() / (stagingPrefix(destination_) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) failWriting("The folder " + pattern + " could not be created", errno);
    folder_ = pattern;
    try {
        Unpacker::extract(archive, folder_, stop, limits);
    } catch (...) {
        fs::remove_all(folder_, error);
        throw;
    }
}

StagedInstallation::~StagedInstallation() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

void StagedInstallation::commit(const fs::path &content) {
    markComplete(content);
    // mkdtemp makes the folder private; an installed folder reads like the others.
    if (content == folder_) ::chmod(content.c_str(), 0755);
    // Exchanging the two names replaces the destination at once, and the previous content lands
    // at `content`, inside the unpacking folder, which goes with it below.
    if (::renameat2(AT_FDCWD, content.c_str(), AT_FDCWD, destination_.c_str(), RENAME_EXCHANGE) != 0) {
        const int exchangeError = errno;
        if (exchangeError == ENOENT) {
            if (::rename(content.c_str(), destination_.c_str()) != 0)
                failWriting("The folder " + destination_.string() + " could not be put in place", errno);
        } else if (exchangeError == EINVAL || exchangeError == ENOSYS || exchangeError == EOPNOTSUPP) {
            // A file system that cannot exchange names: the old content goes first.
            std::error_code error;
            fs::remove_all(destination_, error);
            if (error) failWriting("The folder " + destination_.string() + " could not be replaced", error.value());
            if (::rename(content.c_str(), destination_.c_str()) != 0)
                failWriting("The folder " + destination_.string() + " could not be put in place", errno);
        } else {
            failWriting("The folder " + destination_.string() + " could not be replaced", exchangeError);
        }
    }
    committed_ = true;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

bool StagedInstallation::isComplete(const fs::path &folder) {
    struct stat status {};
    return ::lstat((folder / completionMarkName).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void StagedInstallation::markComplete(const fs::path &folder) {
    const auto mark = folder / completionMarkName;
    // The archive may hold an entry of the same name, even a link: it never counts as the mark.
    std::error_code error;
    fs::remove_all(mark, error);
    if (error) failWriting("The file " + mark.string() + " could not be replaced", error.value());
    const int file = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file < 0) failWriting("The file " + mark.string() + " could not be created", errno);
    static constexpr char text[] = "complete\n";
    const bool written = ::write(file, text, sizeof text - 1) == ssize_t(sizeof text - 1);
    const int writeError = errno;
    ::close(file);
    if (!written) failWriting("The file " + mark.string() + " could not be written", writeError);
}

} // namespace platform::archive
