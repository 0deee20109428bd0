/*
 * Writes a stored-only ZIP in memory. For each entry in input order it writes a local header, the
 * name and the raw bytes. It then writes a central directory that repeats each header with that
 * entry's offset, followed by an end record that points at the directory. Every count, name
 * length, size and offset is checked against the 16- or 32-bit field it goes into, and LimitError
 * is thrown before any value would be truncated. Entry carries the name, data, CRC and offset from
 * the first pass to the directory pass.
 */
#include "QuillonDesk/Model/SimpleZipArchive.h"

#include <limits>

namespace quillon {
namespace {

constexpr std::uint64_t maxU16 = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t maxU32 = std::numeric_limits<std::uint32_t>::max();

// Little-endian, like every ZIP field, so 0x0800 is written as the bytes 0x00, 0x08. Bits above
// the field are dropped, so archive checks each value before writing it.
void u16(QByteArray &out, std::uint64_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void u32(QByteArray &out, std::uint64_t value) {
    u16(out, value & 0xFFFF);
    u16(out, (value >> 16) & 0xFFFF);
}

std::uint32_t checkedU32(std::uint64_t value) {
    if (value > maxU32)
        throw SimpleZipArchive::LimitError(SimpleZipArchive::LimitError::Code::tooLarge);
    return static_cast<std::uint32_t>(value);
}

std::string limitMessage(SimpleZipArchive::LimitError::Code code) {
    switch (code) {
    case SimpleZipArchive::LimitError::Code::tooManyEntries:
        return "The document could not be packaged because it has too many parts for a ZIP file.";
    case SimpleZipArchive::LimitError::Code::nameTooLong:
        return "The document could not be packaged because a part name is too long for a ZIP file.";
    case SimpleZipArchive::LimitError::Code::tooLarge:
        return "The document could not be packaged because it is too large for a ZIP file (4 GB or more).";
    }
    return "The document could not be packaged as a ZIP file.";
}

} // namespace

SimpleZipArchive::LimitError::LimitError(Code code) : std::runtime_error(limitMessage(code)), code_(code) {}

// The reflected CRC-32 that ZIP uses (polynomial 0xEDB88320, with the initial and final
// inversion), computed bit by bit without a table; "123456789" gives 0xCBF43926.
std::uint32_t SimpleZipArchive::crc32(const QByteArray &bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

QByteArray SimpleZipArchive::archive(const std::vector<std::pair<QString, QByteArray>> &files) {
    if (files.size() > maxU16)
        throw LimitError(LimitError::Code::tooManyEntries);
    // The exact size is known up front; one allocation keeps large archives linear in time.
    std::uint64_t total = 22;
    // 22 bytes for the end record, plus, per entry, a 30-byte local header and a 46-byte directory
    // header that each carry the name, and the content once.
    for (const auto &[path, content] : files)
        total += 30 + 46 + 2 * static_cast<std::uint64_t>(path.toUtf8().size()) + static_cast<std::uint64_t>(content.size());
    QByteArray out;
    // The array is reserved only when the total fits qsizetype; otherwise it grows as it is
    // written.
    if (total <= static_cast<std::uint64_t>(std::numeric_limits<qsizetype>::max()))
        out.reserve(static_cast<qsizetype>(total));
    std::vector<Entry> entries;
    entries.reserve(files.size());
    for (const auto &[path, content] : files) {
        Entry entry;
        entry.name = path.toUtf8();
        if (static_cast<std::uint64_t>(entry.name.size()) > maxU16)
            throw LimitError(LimitError::Code::nameTooLong);
        // The content size is checked before any byte of this entry is written, so an oversized
        // entry throws instead of being stored with a wrapped size.
        checkedU32(static_cast<std::uint64_t>(content.size()));
        entry.data = content;
        entry.crc32 = crc32(content);
        // The local header's offset is taken before the header is written; the directory entry
        // points here.
        entry.offset = checkedU32(static_cast<std::uint64_t>(out.size()));
        u32(out, 0x04034B50);
        u16(out, 20);
        // General-purpose flag bit 11 marks the name as UTF-8. The three zeros after it are the
        // stored method and a zero time and date.
        u16(out, 0x0800);
        u16(out, 0);
        u16(out, 0);
        u16(out, 0);
        u32(out, entry.crc32);
        u32(out, static_cast<std::uint64_t>(content.size()));
        u32(out, static_cast<std::uint64_t>(content.size()));
        u16(out, static_cast<std::uint64_t>(entry.name.size()));
        // There is no extra field, so the name and the raw content follow the 30-byte header
        // directly.
        u16(out, 0);
        out += entry.name;
        out += content;
        entries.push_back(std::move(entry));
    }
    const std::uint32_t directoryOffset = checkedU32(static_cast<std::uint64_t>(out.size()));
    for (const Entry &entry : entries) {
        u32(out, 0x02014B50);
        // Version made by and version needed, both 2.0.
        u16(out, 20);
        u16(out, 20);
        u16(out, 0x0800);
        u16(out, 0);
        u16(out, 0);
        u16(out, 0);
        u32(out, entry.crc32);
        u32(out, static_cast<std::uint64_t>(entry.data.size()));
        u32(out, static_cast<std::uint64_t>(entry.data.size()));
        u16(out, static_cast<std::uint64_t>(entry.name.size()));
        // Zero extra and comment lengths, disk number and internal attributes, then 32-bit
        // external attributes of zero, before the local header's offset.
        u16(out, 0);
        u16(out, 0);
        u16(out, 0);
        u16(out, 0);
        u32(out, 0);
        u32(out, entry.offset);
        out += entry.name;
    }
    // The directory's size is everything written since its offset.
    const std::uint32_t directorySize =
        checkedU32(static_cast<std::uint64_t>(out.size()) - directoryOffset);
    u32(out, 0x06054B50);
    // A single-disk archive: both disk numbers are zero, and the entry count on this disk equals
    // the total, at most 65,535 by the check at the start.
    u16(out, 0);
    u16(out, 0);
    u16(out, entries.size());
    u16(out, entries.size());
    u32(out, directorySize);
    u32(out, directoryOffset);
    // No archive comment.
    u16(out, 0);
    return out;
}

} // namespace quillon
