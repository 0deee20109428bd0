/*
 * Creates, parses and prints 128-bit identifiers. random() fills the 16 bytes from two 64-bit
 * draws of one shared generator and stamps the version and variant bits. fromString reads the
 * dashed hexadecimal form into bytes, and uuidString writes it back in upper case.
 */
#include "VentrixCore/Core/UUID.h"

#include <mutex>
#include <random>

namespace ventrix {

UUID UUID::random() {
    // One generator seeded from the system's entropy source, shared under a lock.
    static std::mutex mutex;
    static std::mt19937_64 generator(std::random_device{}());
    std::array<std::uint8_t, 16> bytes{};
    {
        std::lock_guard guard(mutex);
        // Each 64-bit draw is spread most significant byte first, so bytes 0–7 come from the first
        // draw and bytes 8–15 from the second.
        std::uint64_t high = generator();
        std::uint64_t low = generator();
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
            bytes[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
        }
    }
    // Example: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return UUID(bytes);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Dashes must sit at offsets 8, 13, 18 and 23. The hex pairs between them never cross a
        // dash, and with the length fixed at 36 the i + 1 read stays in bounds, giving exactly 16
        // bytes.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        int high = hexValue(text[i]);
        int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // A dash before bytes 4, 6, 8 and 10 gives the 8-4-4-4-12 grouping. Text parsed from lower
        // case therefore comes back in upper case.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += digits[bytes_[i] >> 4];
        text += digits[bytes_[i] & 0x0F];
    }
    return text;
}

} // namespace ventrix
