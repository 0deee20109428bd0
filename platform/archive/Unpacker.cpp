#include "platform/archive/Unpacker.h"

#include <archive.h>
#include <archive_entry.h>

#include <deque>
#include <iterator>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace platform::archive {

namespace {

struct ReaderDeleter {
    void operator()(struct archive *reader) const { archive_read_free(reader); }
};
struct WriterDeleter {
    void operator()(struct archive *writer) const { archive_write_free(writer); }
};

std::string errorText(struct archive *handle) {
    const char *text = archive_error_string(handle);
    return text ? text : "unknown error";
}

[[noreturn]] void failReading(struct archive *reader, const std::filesystem::path &archive) {
    throw ArchiveError(ArchiveError::Code::unreadable,
                       "The archive " + archive.filename().string() + " could not be read: " + errorText(reader));
}

[[noreturn]] void failWriting(struct archive *writer, const std::filesystem::path &archive) {
    throw ArchiveError(ArchiveError::Code::writeFailed,
                       "The archive " + archive.filename().string() + " could not be unpacked: " + errorText(writer));
}

void throwIfStopped(const std::stop_token &stop, const std::filesystem::path &archive) {
    if (stop.stop_requested()) {
        throw ArchiveError(ArchiveError::Code::cancelled,
                           "Unpacking " + archive.filename().string() + " was cancelled.");
    }
}

[[noreturn]] void refuse(const std::filesystem::path &archive, const std::string &entry, const std::string &why) {
    throw ArchiveError(ArchiveError::Code::unsafeEntry, "The archive " + archive.filename().string() +
                                                            " was not unpacked: its entry \"" + entry + "\" " + why +
                                                            ".");
}

/// Links are followed this many times at most while a target is resolved, as the kernel does.
constexpr int maximumLinkHops = 40;

/// "4 GiB", "300 MiB" or "1000 bytes", for the message of an archive that unpacks to too much.
std::string sizeText(std::uintmax_t bytes) {
    if (bytes >= (std::uintmax_t(1) << 30) && bytes % (std::uintmax_t(1) << 30) == 0)
        return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (std::uintmax_t(1) << 20) && bytes % (std::uintmax_t(1) << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

[[noreturn]] void refuseSize(const std::filesystem::path &archive, const std::string &what) {
    throw ArchiveError(ArchiveError::Code::tooLarge,
                       "The archive " + archive.filename().string() + " was not unpacked: " + what + ".");
}

/// The permission bits an unpacked entry gets: folders and programs at most rwxr-xr-x, other
/// files at most rw-r--r--, so nothing unpacked can be changed by other users. Folders stay
/// open to their owner, or a failed installation could not be removed.
mode_t maskedMode(mode_t type, mode_t mode) {
    if (type == AE_IFDIR) return (mode & 0755) | 0700;
    if ((mode & 0111) != 0) return mode & 0755;
    return mode & 0644;
}

/// Points the entry (and its link target) at its place below `root`, or refuses it.
void placeEntry(struct archive_entry *entry, const std::filesystem::path &root, const std::filesystem::path &archive) {
    const char *rawName = archive_entry_pathname(entry);
    const std::string name = rawName ? rawName : "";
    const auto place = Unpacker::placeBelow(root, name);
    if (!place) refuse(archive, name, "would be written outside the destination folder");

    const auto type = archive_entry_filetype(entry);
    // Only a folder may stand for the destination itself: a link, a file or anything else there
    // would replace the folder that every other entry is checked against.
    if (*place == root && type != AE_IFDIR) refuse(archive, name, "would take the place of the destination folder");
    const char *hardlink = archive_entry_hardlink(entry);
    if (hardlink) {
        const auto target = Unpacker::placeBelow(root, hardlink);
        if (!target) refuse(archive, name, "links to a file outside the destination folder");
        archive_entry_set_hardlink(entry, target->c_str());
    } else if (type == AE_IFLNK) {
        const char *rawTarget = archive_entry_symlink(entry);
        const std::string target = rawTarget ? rawTarget : "";
        if (!Unpacker::linkStaysInside(root, place->lexically_relative(root).parent_path(), target)) {
            refuse(archive, name, "is a link that points outside the destination folder");
        }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
        refuse(archive, name, "is not a file, a folder or a link");
    }
    // An earlier entry may have made a link where this one's folders are: never write through it.
    auto prefix = root;
    const auto relative = place->lexically_relative(root);
    for (auto component = relative.begin(); component != relative.end() && std::next(component) != relative.end();
         ++component) {
        prefix /= *component;
        std::error_code error;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(prefix, error))) {
            refuse(archive, name, "would be written through a link");
        }
    }
    archive_entry_set_pathname(entry, place->c_str());
    archive_entry_set_perm(entry, maskedMode(type, archive_entry_perm(entry)));
}

/// A link accepted when it was unpacked may lead elsewhere once later entries are in place
/// (a name it passes through became a link). Every link is checked again on the finished folder.
void checkFinishedLinks(const std::filesystem::path &root, const std::filesystem::path &archive) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator entry(root, error);
    for (; !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        if (!entry->is_symlink(error)) continue;
        const auto relative = entry->path().lexically_relative(root);
        const auto target = std::filesystem::read_symlink(entry->path(), error);
        if (error || !Unpacker::linkStaysInside(root, relative.parent_path(), target.string())) {
            refuse(archive, relative.string(), "is a link that points outside the destination folder");
        }
    }
    if (error) {
        throw ArchiveError(ArchiveError::Code::writeFailed,
                           "The archive " + archive.filename().string() + " could not be checked: " + error.message());
    }
}

} // namespace

std::optional<std::filesystem::path> Unpacker::placeBelow(const std::filesystem::path &destination,
                                                          const std::string &entryName) {
    if (entryName.empty() || entryName.front() == '/' || entryName.find('\0') != std::string::npos) return std::nullopt;
    const auto relative = std::filesystem::path(entryName).lexically_normal();
    // The folder itself has several spellings ("", ".", "./"): every one is the destination.
    bool namesFolderItself = true;
    for (const auto &component : relative) {
        if (component == "..") return std::nullopt;
        if (!component.empty() && component != ".") namesFolderItself = false;
    }
    if (namesFolderItself) return destination;
    return destination / relative;
}

bool Unpacker::linkStaysInside(const std::filesystem::path &root, const std::filesystem::path &linkFolder,
                               const std::string &target) {
    if (target.empty() || target.front() == '/' || target.find('\0') != std::string::npos) return false;
    // The place reached so far, as names below `root` that exist on disk and are not links.
    std::vector<std::filesystem::path> reached;
    for (const auto &component : linkFolder) {
        if (component.empty() || component == ".") continue;
        if (component == "..") return false;
        reached.push_back(component);
    }
    std::deque<std::filesystem::path> pending;
    for (const auto &component : std::filesystem::path(target)) pending.push_back(component);
    bool pastMissingName = false;
    int hops = 0;
    while (!pending.empty()) {
        const auto component = pending.front();
        pending.pop_front();
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (pastMissingName || reached.empty()) return false;
            reached.pop_back();
            continue;
        }
        reached.push_back(component);
        if (pastMissingName) continue;
        auto place = root;
        for (const auto &name : reached) place /= name;
        struct stat status {};
        if (::lstat(place.c_str(), &status) != 0) {
            pastMissingName = true;
            continue;
        }
        if (!S_ISLNK(status.st_mode)) continue;
        if (++hops > maximumLinkHops) return false;
        std::error_code error;
        const auto next = std::filesystem::read_symlink(place, error);
        if (error || next.empty() || next.is_absolute()) return false;
        reached.pop_back();
        std::vector<std::filesystem::path> components(next.begin(), next.end());
        pending.insert(pending.begin(), components.begin(), components.end());
    }
    return true;
}

void Unpacker::extract(const std::filesystem::path &archivePath, const std::filesystem::path &destination,
                       std::stop_token stop, const UnpackLimits &limits) {
    throwIfStopped(stop, archivePath);
    std::error_code error;
    std::filesystem::create_directories(destination, error);
    // Resolving the destination first leaves no link in the prefix of the paths written below,
    // so the link check of the writer sees only links that the archive itself made.
    const auto root = std::filesystem::canonical(destination, error);
    if (error) {
        throw ArchiveError(ArchiveError::Code::writeFailed,
                           "The folder " + destination.string() + " could not be created: " + error.message());
    }

    std::unique_ptr<struct archive, ReaderDeleter> reader(archive_read_new());
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) {
        failReading(reader.get(), archivePath);
    }

    std::unique_ptr<struct archive, WriterDeleter> writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    const std::string tooMuch = "it unpacks to more than " + sizeText(limits.totalBytes);
    std::uintmax_t totalBytes = 0;
    std::size_t entries = 0;
    for (;;) {
        throwIfStopped(stop, archivePath);
        struct archive_entry *entry = nullptr;
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF) break;
        if (header < ARCHIVE_WARN) {
            failReading(reader.get(), archivePath);
        }
        if (++entries > limits.entries) refuseSize(archivePath, "it holds more than " + std::to_string(limits.entries) + " entries");
        // A size the header announces is refused before anything of the entry is written.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
            std::uintmax_t(archive_entry_size(entry)) > limits.totalBytes - totalBytes) {
            refuseSize(archivePath, tooMuch);
        }
        placeEntry(entry, root, archivePath);
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            failWriting(writer.get(), archivePath);
        }
        // A ZIP entry may not know its size before its data is read, so every entry is read to its
        // end and counted as far as its data reaches; headers can lie about sizes.
        const void *block;
        size_t size;
        la_int64_t offset;
        std::uintmax_t entryEnd = 0;
        for (;;) {
            throwIfStopped(stop, archivePath);
            const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (read == ARCHIVE_EOF) break;
            if (read < ARCHIVE_WARN) {
                failReading(reader.get(), archivePath);
            }
            const std::uintmax_t end = std::uintmax_t(offset < 0 ? 0 : offset) + size;
            if (end > entryEnd) {
                if (end - entryEnd > limits.totalBytes - totalBytes) refuseSize(archivePath, tooMuch);
                totalBytes += end - entryEnd;
                entryEnd = end;
            }
            if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
                failWriting(writer.get(), archivePath);
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            failWriting(writer.get(), archivePath);
        }
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
        failWriting(writer.get(), archivePath);
    }
    checkFinishedLinks(root, archivePath);
}

} // namespace platform::archive
