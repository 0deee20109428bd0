#include "platform/archive/Unpacker.h"

#include <archive.h>
#include <archive_entry.h>

#include <iterator>
#include <memory>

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

/// Points the entry (and its link target) at its place below `root`, or refuses it.
void placeEntry(struct archive_entry *entry, const std::filesystem::path &root, const std::filesystem::path &archive) {
    const char *rawName = archive_entry_pathname(entry);
    const std::string name = rawName ? rawName : "";
    const auto place = Unpacker::placeBelow(root, name);
    if (!place) refuse(archive, name, "would be written outside the destination folder");

    const auto type = archive_entry_filetype(entry);
    const char *hardlink = archive_entry_hardlink(entry);
    if (hardlink) {
        const auto target = Unpacker::placeBelow(root, hardlink);
        if (!target) refuse(archive, name, "links to a file outside the destination folder");
        archive_entry_set_hardlink(entry, target->c_str());
    } else if (type == AE_IFLNK) {
        const char *rawTarget = archive_entry_symlink(entry);
        const std::string target = rawTarget ? rawTarget : "";
        const auto relativeParent = place->lexically_relative(root).parent_path();
        if (target.empty() || target.front() == '/' ||
            !Unpacker::placeBelow(root, (relativeParent / target).string())) {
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
    // Keep the permission bits but never set-user-id, set-group-id or sticky bits.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
}

} // namespace

std::optional<std::filesystem::path> Unpacker::placeBelow(const std::filesystem::path &destination,
                                                          const std::string &entryName) {
    if (entryName.empty() || entryName.front() == '/' || entryName.find('\0') != std::string::npos) return std::nullopt;
    const auto relative = std::filesystem::path(entryName).lexically_normal();
    for (const auto &component : relative) {
        if (component == "..") return std::nullopt;
    }
    if (relative.empty() || relative == ".") return destination;
    return destination / relative;
}

void Unpacker::extract(const std::filesystem::path &archivePath, const std::filesystem::path &destination,
                       std::stop_token stop) {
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

    for (;;) {
        throwIfStopped(stop, archivePath);
        struct archive_entry *entry = nullptr;
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF) break;
        if (header < ARCHIVE_WARN) {
            failReading(reader.get(), archivePath);
        }
        placeEntry(entry, root, archivePath);
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            failWriting(writer.get(), archivePath);
        }
        // A ZIP entry may not know its size before its data is read, so every entry is read to its end.
        const void *block;
        size_t size;
        la_int64_t offset;
        for (;;) {
            throwIfStopped(stop, archivePath);
            const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (read == ARCHIVE_EOF) break;
            if (read < ARCHIVE_WARN) {
                failReading(reader.get(), archivePath);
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
}

} // namespace platform::archive
