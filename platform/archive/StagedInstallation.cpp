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

/// Folders an interrupted installation (a crash, a power cut) left beside `destination`. Only
/// the holder of the destination's lock calls this, so none of them is still being unpacked.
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

/// Flushes one file or folder to the disk. False when it may not be opened (the archive left a
/// file its owner cannot read); every other failure throws.
bool flush(const fs::path &path, bool folder) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : O_NOFOLLOW));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EACCES) return false;
        failWriting("The file " + path.string() + " could not be flushed to the disk", errno);
    }
    const bool flushed = ::fsync(fd) == 0;
    const int flushError = errno;
    ::close(fd);
    if (!flushed) failWriting("The file " + path.string() + " could not be flushed to the disk", flushError);
    return true;
}

/// Flushes every file and folder below `folder`, and the folder itself: a rename reaches the
/// disk on its own schedule, and without this a power cut soon after could leave the new names
/// pointing at files that were never written. Links live in their folder's entries.
void flushTree(const fs::path &folder) {
    bool unopenable = false;
    std::error_code error;
    fs::recursive_directory_iterator entry(folder, error);
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        const auto status = entry->symlink_status(error);
        if (error) break;
        if (fs::is_directory(status) || fs::is_regular_file(status))
            unopenable |= !flush(entry->path(), fs::is_directory(status));
    }
    if (error) failWriting("The folder " + folder.string() + " could not be flushed to the disk", error.value());
    unopenable |= !flush(folder, true);
    if (!unopenable) return;
    // What cannot be opened is flushed with everything else on its file system.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::syncfs(fd) == 0;
    const int flushError = errno;
    if (fd >= 0) ::close(fd);
    if (!flushed) failWriting("The folder " + folder.string() + " could not be flushed to the disk", flushError);
}

} // namespace

StagedInstallation::StagedInstallation(const fs::path &archive, const fs::path &destination, std::stop_token stop,
                                       const UnpackLimits &limits)
    : ownLock_(std::in_place, destination, stop), destination_(ownLock_->destination()) {
    unpack(archive, stop, limits);
}

StagedInstallation::StagedInstallation(const fs::path &archive, const InstallationLock &heldLock,
                                       std::stop_token stop, const UnpackLimits &limits)
    : destination_(heldLock.destination()) {
    unpack(archive, stop, limits);
}

void StagedInstallation::unpack(const fs::path &archive, std::stop_token stop, const UnpackLimits &limits) {
    removeLeftovers(destination_);
    std::string pattern = (destination_.parent_path() / (stagingPrefix(destination_) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) failWriting("The folder " + pattern + " could not be created", errno);
    folder_ = pattern;
    try {
        Unpacker::extract(archive, folder_, stop, limits);
    } catch (...) {
        std::error_code error;
        fs::remove_all(folder_, error);
        throw;
    }
}

StagedInstallation::~StagedInstallation() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

void StagedInstallation::commit(const fs::path &content) {
    // mkdtemp makes the folder private; an installed folder reads like the others.
    if (content == folder_) ::chmod(content.c_str(), 0755);
    flushTree(content);
    markComplete(content);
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
    // The new name is in the parent folder's entries. The folder is in place by now, so a failure
    // here is no failure of the installation: a power cut could at worst undo the swap, which
    // leaves the previous folder, whole.
    try {
        flush(destination_.parent_path(), true);
    } catch (const ArchiveError &) {
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

void StagedInstallation::commitEntries(const fs::path &content) {
    flushTree(content);
    std::error_code error;
    fs::create_directories(destination_, error);
    if (error) failWriting("The folder " + destination_.string() + " could not be created", error.value());
    // The old mark goes, on the disk too, before anything of the old set is replaced.
    const auto mark = destination_ / completionMarkName;
    fs::remove_all(mark, error);
    if (error) failWriting("The file " + mark.string() + " could not be removed", error.value());
    flush(destination_, true);
    std::error_code listing;
    for (const auto &entry : fs::directory_iterator(content, listing)) {
        if (entry.path().filename() == completionMarkName) continue;
        const fs::path target = destination_ / entry.path().filename();
        fs::remove_all(target, error);
        if (error) failWriting("The file " + target.string() + " could not be replaced", error.value());
        if (::rename(entry.path().c_str(), target.c_str()) != 0)
            failWriting("The file " + target.string() + " could not be put in place", errno);
    }
    if (listing) failWriting("The folder " + content.string() + " could not be read", listing.value());
    flush(destination_, true);
    markComplete(destination_);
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
    const bool written = ::write(file, text, sizeof text - 1) == ssize_t(sizeof text - 1) && ::fsync(file) == 0;
    const int writeError = errno;
    ::close(file);
    if (!written) failWriting("The file " + mark.string() + " could not be written", writeError);
    // The mark's name is in the folder's entries.
    flush(folder, true);
}

} // namespace platform::archive
