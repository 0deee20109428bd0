/*
 * Builds the byte-level map once, both forward (byte to code point and UTF-8 text) and backward
 * (code point to byte). The static functions read these shared, immutable tables.
 */
#include "VentrixCore/Tokenizers/ByteLevelAlphabet.h"

#include "VentrixCore/Tokenizers/Utf8Text.h"

namespace ventrix {

namespace {

struct Tables {
    std::array<std::string, 256> characters;
    std::array<char32_t, 256> codePoints{};
    // Indexed by code point. 0x144 is one past the highest assigned point: 0x100 plus the 68
    // remapped bytes.
    std::array<short, 0x144> bytes{};

    Tables() {
        // A -1 entry marks code points below 0x144 that are not in the alphabet, for example
        // U+0000 through U+0020.
        bytes.fill(-1);
        // Each remapped byte takes the next point in order. Bytes 0 to 32 map to U+0100 to U+0120,
        // so the blank (32) becomes U+0120.
        char32_t next = 0x100;
        for (int b = 0; b < 256; ++b) {
            bool keepsItsOwn = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
            codePoints[b] = keepsItsOwn ? static_cast<char32_t>(b) : next++;
            Utf8Text::append(characters[b], codePoints[b]);
            bytes[codePoints[b]] = static_cast<short>(b);
        }
    }
};

const Tables &tables() {
    static const Tables instance; // built once, thread-safe
    return instance;
}

} // namespace

const std::array<std::string, 256> &ByteLevelAlphabet::byteToCharacter() { return tables().characters; }

int ByteLevelAlphabet::byteOfCharacter(char32_t character) {
    // Guards the index into the table.
    if (character >= 0x144) return -1;
    return tables().bytes[character];
}

void ByteLevelAlphabet::appendEncoded(std::string &out, std::string_view bytes) {
    // Every character of the alphabet is one or two UTF-8 bytes: write them directly.
    const auto &codePoints = tables().codePoints;
    std::size_t at = out.size();
    // Grows the string to the worst case of two bytes per input byte, then trims to the length
    // actually written.
    out.resize(at + bytes.size() * 2);
    for (unsigned char b : bytes) {
        char32_t c = codePoints[b];
        if (c < 0x80) {
            out[at++] = static_cast<char>(c);
        } else {
            // A two-byte sequence is enough because every code point in the alphabet is below
            // U+0800.
            out[at++] = static_cast<char>(0xC0 | (c >> 6));
            out[at++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(at);
}

} // namespace ventrix
