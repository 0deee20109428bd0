/*
 * Renders one cluster's UTF-16 units as UTF-8 text and as a debug description listing each unit in
 * hexadecimal.
 */
#include "VentrixCore/Core/BinaryDistinctCharacter.h"

#include "VentrixCore/Core/UnicodeText.h"

#include <cstdio>

namespace ventrix {

BinaryDistinctCharacter::BinaryDistinctCharacter(std::string_view utf8) : bytes_(UnicodeText::utf16(utf8)) {}

std::string BinaryDistinctCharacter::string() const { return UnicodeText::utf8(bytes_); }

std::string BinaryDistinctCharacter::description() const {
    std::string result = "BinaryDistinctCharacter('" + string() + "', bytes: [";
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        char unit[16];
        // "%02X" is a minimum width, so unit 0x41 prints "0x41" and unit 0x301 prints "0x301";
        // sixteen bytes hold the longest four-digit form.
        std::snprintf(unit, sizeof unit, "0x%02X", static_cast<unsigned>(bytes_[i]));
        if (i > 0) {
            result += ", ";
        }
        result += '"';
        result += unit;
        result += '"';
    }
    result += "])";
    return result;
}

} // namespace ventrix
