#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quillon {

/// A minimal ZIP writer for Word packages: every entry stored uncompressed, built in memory in
/// one pass, with zero timestamps so the same input always gives the same bytes.
struct SimpleZipArchive {
    struct Entry {
        QByteArray name;
        QByteArray data;
        std::uint32_t crc32 = 0;
        std::uint32_t offset = 0;
    };

    /// Raised instead of writing a truncated size, count or offset beyond the classic ZIP limits.
    class LimitError : public std::runtime_error {
    public:
        enum class Code { tooManyEntries, nameTooLong, tooLarge };
        explicit LimitError(Code code);
        Code code() const { return code_; }

    private:
        Code code_;
    };

    static std::uint32_t crc32(const QByteArray &bytes);
    /// The archive of the (path, content) pairs, in the given order. Throws LimitError when there
    /// are 65,536 entries or more, a name of 65,536 bytes or more, or 4 GiB or more of data.
    static QByteArray archive(const std::vector<std::pair<QString, QByteArray>> &files);
};

} // namespace quillon
