#pragma once

namespace quillon {

/// The characters the export writers leave out, because a reader shows nothing useful for them:
/// it stops at a control character, draws it as a box, or drops or replaces a noncharacter.
struct ReadableCharacters {
    /// U+FDD0…U+FDEF and the last two code points of every plane.
    static bool isNoncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }
    /// C0 controls other than tab, line feed and carriage return; DEL; noncharacters.
    static bool isLeftOut(char32_t c) {
        return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F || isNoncharacter(c);
    }
};

} // namespace quillon
