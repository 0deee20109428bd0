#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ventrix {

/// One character (extended grapheme cluster) held as its exact UTF-16 code units: one unit for
/// most characters, two above U+FFFF, more for a cluster with combining marks. Equality and hash
/// are those of the units; no normalisation is applied.
class BinaryDistinctCharacter {
public:
    BinaryDistinctCharacter() = default;
    /// From UTF-8 text: `bytes` become the UTF-16 units of that text.
    BinaryDistinctCharacter(const char *utf8) : BinaryDistinctCharacter(std::string_view(utf8)) {}
    BinaryDistinctCharacter(std::string_view utf8);
    BinaryDistinctCharacter(const std::string &utf8) : BinaryDistinctCharacter(std::string_view(utf8)) {}
    /// From code units, stored unchanged.
    explicit BinaryDistinctCharacter(std::u16string units) : bytes_(std::move(units)) {}

    const std::u16string &bytes() const { return bytes_; }

    /// The character as UTF-8 text.
    std::string string() const;

    /// "BinaryDistinctCharacter('<text>', bytes: ["0x41", ...])", each unit as "0x%02X".
    std::string description() const;

    friend bool operator==(const BinaryDistinctCharacter &, const BinaryDistinctCharacter &) = default;

private:
    std::u16string bytes_;
};

} // namespace ventrix

template <>
struct std::hash<ventrix::BinaryDistinctCharacter> {
    std::size_t operator()(const ventrix::BinaryDistinctCharacter &character) const noexcept {
        return std::hash<std::u16string>()(character.bytes());
    }
};
