/*
 * Splits a string into extended grapheme clusters once, keeping their UTF-16 offsets in
 * boundaries_, and answers per-character questions by index from those offsets. The code reads
 * boundaries_ as one offset more than there are characters, so character i spans boundaries_[i] up
 * to boundaries_[i + 1]. The static helpers work on any string and keep no state.
 */
#include "QuillonDesk/Speech/SpeechText.h"

#include "VentrixCore/Core/UnicodeText.h"

#include <unicode/uchar.h>

namespace quillon {

namespace {

// Borrows the QString's UTF-16 buffer without copying, so the view is good only while that string
// lives unchanged.
std::u16string_view view(const QString &text) {
    return {reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size())};
}

bool isTrimmedScalar(char32_t scalar) {
    if (scalar >= 0x09 && scalar <= 0x0D) return true;
    if (scalar == 0x85) return true;
    const auto category = u_charType(UChar32(scalar));
    return category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR;
}

} // namespace

// text_ is declared before boundaries_, so the string is already moved in when its boundaries are
// computed.
SpeechText::SpeechText(QString text) : text_(std::move(text)), boundaries_(ventrix::UnicodeText::graphemeBoundaries(view(text_))) {}

QString SpeechText::slice(std::size_t from, std::size_t to) const {
    const auto begin = boundaries_[from];
    return text_.mid(qsizetype(begin), qsizetype(boundaries_[to] - begin));
}

// A lone ASCII unit decides at once, so "?" is a break, while "?" with a combining mark forms a
// two-unit character whose first unit is ASCII and is not one. Any other character counts only if
// its decomposition is exactly one of the listed units.
bool SpeechText::isBreak(std::size_t index) const {
    const auto begin = boundaries_[index];
    const auto length = boundaries_[index + 1] - begin;
    const QChar first = text_[qsizetype(begin)];
    if (length == 1 && first.unicode() < 0x80) {
        switch (first.unicode()) {
        case '.': case '!': case '?': case ';': case ':': case '\n': return true;
        default: return false;
        }
    }
    if (first.unicode() < 0x80) return false; // an ASCII mark with something joined to it is no longer the mark
    // Some characters decompose canonically to a mark (U+037E GREEK QUESTION MARK is a semicolon).
    const auto decomposed = ventrix::UnicodeText::canonicalDecomposition(view(text_).substr(begin, length));
    return decomposed.size() == 1 && std::u16string_view(u".!?;:\n").find(decomposed[0]) != std::u16string_view::npos;
}

// Only the first scalar is tested, with a surrogate pair joined into one code point, so a CR LF
// character counts by its CR.
bool SpeechText::isWhiteSpace(std::size_t index) const {
    const auto begin = qsizetype(boundaries_[index]);
    char32_t scalar = text_[begin].unicode();
    if (text_[begin].isHighSurrogate() && begin + 1 < text_.size() && text_[begin + 1].isLowSurrogate()) {
        scalar = QChar::surrogateToUcs4(text_[begin], text_[begin + 1]);
    }
    return u_isUWhiteSpace(UChar32(scalar));
}

QString SpeechText::trimmed(const QString &text) {
    // Every scalar of the set lies in the Basic Multilingual Plane, so code units suffice.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedScalar(text[begin].unicode())) ++begin;
    while (end > begin && isTrimmedScalar(text[end - 1].unicode())) --end;
    // When nothing is trimmed, the same string comes back instead of a copy.
    return (begin == 0 && end == text.size()) ? text : text.mid(begin, end - begin);
}

QString SpeechText::canonicalKey(const QString &text) {
    const auto decomposed = ventrix::UnicodeText::canonicalDecomposition(view(text));
    return QString::fromUtf16(decomposed.data(), qsizetype(decomposed.size()));
}

std::size_t SpeechText::characterCount(const QString &text) {
    return ventrix::UnicodeText::graphemeCount(view(text));
}

} // namespace quillon
