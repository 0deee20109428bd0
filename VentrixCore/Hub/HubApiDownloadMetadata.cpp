/*
 * Keeps a small per-file download record and checks files against it. A record is three lines:
 * commit hash, etag and a decimal seconds timestamp. writeDownloadMetadata writes it through a
 * temporary file and a rename. readDownloadMetadata reads it back, deleting any record it cannot
 * parse and reporting it as absent. isStorableInRecord uses the same line splitting and trimming
 * as the reader to decide whether a value would survive that round trip unchanged.
 */
#include "VentrixCore/Hub/HubApi.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Hub/HubClientError.h"

#include "platform/crypto/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <locale.h>
#include <random>
#include <regex>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace ventrix {

namespace {

using Code = HubApi::EnvironmentError::Code;

std::string fileUrlText(const std::filesystem::path &path) { return "file://" + path.string(); }

/// Splits at every character that ends a line: LF, CR, VT, FF, NEL, LS and PS.
std::vector<std::string> splitLines(const std::string &text) {
    // Starts with one empty piece, so empty text gives one piece and a trailing line break gives a
    // trailing empty piece: "a\nb\n" yields "a", "b" and "".
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t width = 0;
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') width = 1;
        else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) width = 2;
        else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xa8 || static_cast<unsigned char>(text[i + 2]) == 0xa9))
            width = 3;
        if (width) {
            pieces.emplace_back();
            i += width - 1;
        } else {
            pieces.back().push_back(text[i]);
        }
    }
    return pieces;
}

std::string trimmed(const std::string &text) {
    const char *space = " \t\n\r\v\f";
    const auto begin = text.find_first_not_of(space);
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

std::optional<double> parseTimestamp(const std::string &text) {
    if (text.empty()) return std::nullopt;
    // The C locale is created once, so the decimal point is '.' whatever the process locale is,
    // matching what timestampText writes.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    char *end = nullptr;
    errno = 0;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    // The whole text must be consumed: "12.5" parses, while "12.5s" gives nothing.
    if (end == text.c_str() || *end != '\0') return std::nullopt;
    return value;
}

std::string timestampText(double seconds) {
    char buffer[64];
    // Fixed notation with the shortest digits that read back as the same double; a whole value
    // such as 1700000000 gets ".0" appended.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

bool isValidUtf8(const std::string &text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        // The lead byte decides how many continuation bytes follow: none below 0x80, one for
        // 0xc2–0xdf, two for 0xe0–0xef and three for 0xf0–0xf4; any other lead byte is rejected.
        if (c < 0x80) extra = 0;
        else if (c >= 0xc2 && c <= 0xdf) extra = 1;
        else if ((c >> 4) == 0xe) extra = 2;
        else if (c >= 0xf0 && c <= 0xf4) extra = 3;
        else return false;
        // A sequence cut short by the end of the text is rejected, and each following byte must
        // have the 10xxxxxx form.
        if (extra > 0 && i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        }
        i += extra + 1;
    }
    return true;
}

/// Writes `content` next to `target` and renames it into place, so a reader sees the old or the
/// new record, never a part.
void writeAtomically(const std::filesystem::path &target, const std::string &content) {
    std::random_device random;
    // The temporary file sits in the target's folder, so the rename stays within one file system.
    // The random suffix keeps concurrent writers apart, and O_EXCL makes creation fail rather than
    // reuse an existing file.
    const auto temporary = target.parent_path() / ("." + target.filename().string() + ".tmp-" + std::to_string(random()));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + temporary.string());
    size_t written = 0;
    while (written < content.size()) {
        const auto n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            throw std::system_error(saved, std::generic_category(), "cannot write " + temporary.string());
        }
        written += size_t(n);
    }
    // The data is flushed before the rename, so the file that replaces the old record already
    // holds all its bytes.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(saved, std::generic_category(), "cannot write " + temporary.string());
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(saved, std::generic_category(), "cannot replace " + target.string());
    }
}

std::string withoutMetadataSuffix(std::string name) {
    const std::string suffix = ".metadata";
    // Removes every occurrence, not only a final one: "x.metadata.metadata" gives "x".
    for (auto at = name.find(suffix); at != std::string::npos; at = name.find(suffix)) name.erase(at, suffix.size());
    return name;
}

} // namespace

// True when the text is valid UTF-8, holds no line break, has no whitespace at either end and
// contains no control byte. Such a value comes back unchanged as one trimmed line of a record.
bool HubApi::isStorableInRecord(std::string_view text) {
    const std::string value(text);
    if (!isValidUtf8(value) || splitLines(value).size() != 1 || trimmed(value) != value) return false;
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

std::optional<HubApi::LocalDownloadFileMetadata> HubApi::readDownloadMetadata(const std::filesystem::path &metadataFile) const {
    std::error_code existence;
    // A missing path, or one whose status cannot be read, means no record. Because symlink_status
    // is used, a dangling link counts as present; it then fails the regular-file check and is
    // removed below.
    if (!std::filesystem::exists(std::filesystem::symlink_status(metadataFile, existence))) return std::nullopt;

    std::string problem;
    try {
        std::error_code error;
        if (!std::filesystem::is_regular_file(metadataFile, error)) throw std::runtime_error("not a regular file");
        std::ifstream in(metadataFile, std::ios::binary);
        if (!in) throw std::runtime_error(std::strerror(errno));
        std::ostringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        if (!isValidUtf8(text)) throw std::runtime_error("the file is not valid UTF-8 text");
        try {
            const auto pieces = splitLines(text);
            if (pieces.size() < 3) throw EnvironmentError(Code::invalidMetadataError, "Metadata file is missing required fields");
            const auto timestamp = parseTimestamp(trimmed(pieces[2]));
            if (!timestamp) throw EnvironmentError(Code::invalidMetadataError, "Invalid timestamp format");
            LocalDownloadFileMetadata record;
            record.commitHash = trimmed(pieces[0]);
            record.etag = trimmed(pieces[1]);
            // The name comes from the record's own file name, so "model.bin.metadata" gives
            // "model.bin".
            record.filename = withoutMetadataSuffix(metadataFile.filename().string());
            record.timestamp = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(*timestamp)));
            return record;
        } catch (const EnvironmentError &error) {
            logError("Invalid metadata file " + fileUrlText(metadataFile) + ": " + error.what() +
                     ". Removing it from disk and continuing.");
        }
    } catch (const std::exception &error) {
        logError("Error reading metadata file " + fileUrlText(metadataFile) + ": " + error.what() +
                 ". Removing it from disk and continuing.");
    }
    // Both failure paths end here. The bad record is deleted so a later download writes a fresh
    // one, and only a failed deletion reaches the caller.
    std::error_code removal;
    std::filesystem::remove(metadataFile, removal);
    if (removal) {
        throw EnvironmentError(Code::invalidMetadataError, "Could not remove corrupted metadata file: " + removal.message());
    }
    return std::nullopt;
}

void HubApi::writeDownloadMetadata(const std::string &commitHash, const std::string &etag,
                                   const std::filesystem::path &metadataFile) const {
    // Seconds since the epoch with a fraction, in the form parseTimestamp reads back.
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Values are written as given; a value holding a line break would shift the fields that are
    // read back.
    const std::string text = commitHash + "\n" + etag + "\n" + timestampText(now) + "\n";
    try {
        std::filesystem::create_directories(metadataFile.parent_path());
        writeAtomically(metadataFile, text);
    } catch (const std::exception &error) {
        throw EnvironmentError(Code::fileWriteError, "Failed to write metadata to " + metadataFile.string() + ": " + error.what());
    }
}

std::string HubApi::computeFileHash(const std::filesystem::path &file, std::stop_token stop) const {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // Any open failure, not only a missing file, is reported as fileNotFound.
    if (fd < 0) throw Hub::HubClientError::fileNotFound(file.filename().string());
    platform::crypto::Sha256 hash;
    std::vector<char> chunk(1 << 20);
    try {
        while (true) {
            // Cancellation is checked before each 1 MiB read, so a stop ends a large file after at
            // most one more read.
            throwIfCancelled(stop);
            const auto n = ::read(fd, chunk.data(), chunk.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                // A digest of part of the file would look like a wrong file; say what happened.
                throw Hub::HubClientError::fileSystemError("Could not read " + file.filename().string() + ": " +
                                                           std::strerror(errno));
            }
            if (n == 0) break;
            hash.update(chunk.data(), size_t(n));
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return platform::crypto::Sha256::hex(hash.finish());
}

bool HubApi::matchesHashPattern(const std::string &text, const std::string &pattern) const {
    try {
        // The pattern is compiled on each call, and one that fails to compile counts as no match;
        // an unanchored pattern may match anywhere in the text.
        return std::regex_search(text, std::regex(pattern));
    } catch (const std::regex_error &) {
        return false;
    }
}

} // namespace ventrix
