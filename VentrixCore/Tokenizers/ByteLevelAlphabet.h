#pragma once

#include <array>
#include <string>
#include <string_view>

namespace ventrix {

/// The byte-to-character map of byte-level tokenizers: each of the 256 byte values stands for one
/// printable character, so that any byte sequence can be written as text. Bytes 33-126, 161-172 and
/// 174-255 keep their own code point; the other 68 bytes, in increasing order, get U+0100 onwards
/// (the blank becomes U+0120, the line feed U+010A).
class ByteLevelAlphabet {
public:
    /// The character of each byte, as UTF-8.
    static const std::array<std::string, 256> &byteToCharacter();
    /// The byte a character stands for, or -1 when the character is not in the alphabet.
    static int byteOfCharacter(char32_t character);
    /// Appends the characters of every byte of `bytes` to `out`.
    static void appendEncoded(std::string &out, std::string_view bytes);
};

} // namespace ventrix
