#include "QuillonDesk/AI/TextCharacters.h"

#include "VentrixCore/Core/UnicodeText.h"

#include <string_view>

namespace quillon {

namespace {

std::u16string_view view(const QString &text) {
    return {reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size())};
}

/// Plain ASCII without carriage returns has one character per code unit; most transcript text
/// takes this path and never reaches the break iterator.
bool isSimple(const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80 || c.unicode() == '\r') return false;
    }
    return true;
}

} // namespace

int TextCharacters::count(const QString &text) {
    if (isSimple(text)) return static_cast<int>(text.size());
    return static_cast<int>(ventrix::UnicodeText::graphemeCount(view(text)));
}

QString TextCharacters::last(const QString &text, int count) {
    if (count <= 0) return {};
    if (isSimple(text)) return text.size() <= count ? text : text.right(count);
    const auto boundaries = ventrix::UnicodeText::graphemeBoundaries(view(text));
    const auto characters = static_cast<int>(boundaries.size()) - 1;
    if (characters <= count) return text;
    return text.mid(static_cast<qsizetype>(boundaries[static_cast<std::size_t>(characters - count)]));
}

} // namespace quillon
