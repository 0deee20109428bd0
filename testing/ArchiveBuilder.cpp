/*
 * Builds archive bytes in memory from entries that the chained adders record in the order they are
 * called. bytes() drives libarchive: it picks ZIP or gzip-compressed restricted pax tar and sends
 * all output through a callback that appends to a string. It then writes each entry's header and,
 * for regular files, the file content. writeTo stores those bytes in a file.
 */
#include "testing/ArchiveBuilder.h"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <stdexcept>

namespace testsupport {

ArchiveBuilder &ArchiveBuilder::file(const std::string &name, const std::string &content, int mode) {
    entries_.push_back({Entry::Kind::file, name, content, mode});
    return *this;
}

ArchiveBuilder &ArchiveBuilder::directory(const std::string &name, int mode) {
    entries_.push_back({Entry::Kind::directory, name, {}, mode});
    return *this;
}

ArchiveBuilder &ArchiveBuilder::symlink(const std::string &name, const std::string &target) {
    // Symlinks always get mode 0777, and content holds the target.
    entries_.push_back({Entry::Kind::symlink, name, target, 0777});
    return *this;
}

ArchiveBuilder &ArchiveBuilder::hardlink(const std::string &name, const std::string &target) {
    // Here content holds the path of the entry that the link refers to.
    entries_.push_back({Entry::Kind::hardlink, name, target, 0644});
    return *this;
}

ArchiveBuilder &ArchiveBuilder::fifo(const std::string &name) {
    entries_.push_back({Entry::Kind::fifo, name, {}, 0644});
    return *this;
}

namespace {

// libarchive write callback: appends each block to the std::string passed as client data and
// reports the whole size as written.
la_ssize_t appendToString(struct archive *, void *output, const void *data, size_t size) {
    static_cast<std::string *>(output)->append(static_cast<const char *>(data), size);
    return static_cast<la_ssize_t>(size);
}

} // namespace

std::string ArchiveBuilder::bytes() const {
    std::string output;
    struct archive *writer = archive_write_new();
    if (format_ == Format::zip) {
        archive_write_set_format_zip(writer);
    } else {
        archive_write_set_format_pax_restricted(writer);
        archive_write_add_filter_gzip(writer);
    }
    // One byte per last block, so the output is not padded out to a full block.
    archive_write_set_bytes_in_last_block(writer, 1);
    if (archive_write_open(writer, &output, nullptr, appendToString, nullptr) != ARCHIVE_OK) {
        throw std::runtime_error(archive_error_string(writer));
    }
    for (const auto &item : entries_) {
        struct archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_perm(entry, item.mode);
        // A fixed modification time instead of the clock, so an entry's header does not depend on
        // when the test runs.
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (item.kind) {
        case Entry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
            break;
        case Entry::Kind::directory:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case Entry::Kind::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.content.c_str());
            break;
        // A hard link is written as a regular-file header with a link target and no size set, so
        // no data follows it.
        case Entry::Kind::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.content.c_str());
            break;
        case Entry::Kind::fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        // A header that only gives a warning still counts as written. Data is written only for
        // non-empty regular files, and a negative return from archive_write_data counts as a
        // failure.
        const bool written = archive_write_header(writer, entry) >= ARCHIVE_WARN &&
                             (item.kind != Entry::Kind::file || item.content.empty() ||
                              archive_write_data(writer, item.content.data(), item.content.size()) >= 0);
        archive_entry_free(entry);
        if (!written) {
            // The message is copied before the writer is freed, with a fallback when libarchive
            // gives no error string.
            const std::string message = archive_error_string(writer) ? archive_error_string(writer) : "write failed";
            archive_write_free(writer);
            throw std::runtime_error("could not add " + item.name + " to the test archive: " + message);
        }
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return output;
}

std::filesystem::path ArchiveBuilder::writeTo(const std::filesystem::path &path) const {
    // Parent folders are created first. The file is truncated, and a stream failure while opening
    // or writing throws.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto data = bytes();
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("could not write " + path.string());
    return path;
}

} // namespace testsupport
