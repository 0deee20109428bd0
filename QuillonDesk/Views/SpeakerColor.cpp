/*
 * Maps a speaker label to one of eight fixed palette colours without stored state, so the same
 * label gets the same colour everywhere. For labels of the form "Speaker <number>", the number
 * picks the palette slot. Every other label, including one whose last word is not a plain decimal
 * that fits 64 bits, falls back to a code-point hash taken modulo the palette size.
 */
#include "QuillonDesk/Views/SpeakerColor.h"

#include <QStringView>

#include <charconv>
#include <cstdint>
#include <string>

namespace quillon {
namespace {

/// A whole decimal number with an optional sign and nothing else, when it fits 64 bits.
std::optional<std::int64_t> decimalNumber(QStringView piece) {
    if (piece.isEmpty())
        return std::nullopt;
    std::string digits;
    qsizetype start = 0;
    if (piece.front() == QLatin1Char('+') || piece.front() == QLatin1Char('-')) {
        if (piece.front() == QLatin1Char('-'))
            digits.push_back('-');
        start = 1;
    }
    // A lone sign with no digits is rejected, as is any character other than 0–9 after it.
    // from_chars then fails on values beyond 64 bits, which sends the label to the hash.
    if (start == piece.size())
        return std::nullopt;
    for (qsizetype index = start; index < piece.size(); ++index) {
        const QChar character = piece[index];
        if (character < QLatin1Char('0') || character > QLatin1Char('9'))
            return std::nullopt;
        digits.push_back(static_cast<char>(character.unicode()));
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace

const std::array<SpeakerColor::Entry, SpeakerColor::paletteSize> &SpeakerColor::palette() {
    // The desktop's named colours have no light and dark variants here, so the palette takes
    // tones that read on both a light and a dark background.
    static const std::array<Entry, paletteSize> colours{{
        {"blue", QColor(0x0A, 0x84, 0xFF)},
        {"purple", QColor(0xAF, 0x52, 0xDE)},
        {"orange", QColor(0xFF, 0x95, 0x00)},
        {"green", QColor(0x34, 0xC7, 0x59)},
        {"pink", QColor(0xFF, 0x2D, 0x55)},
        {"teal", QColor(0x30, 0xB0, 0xC7)},
        {"indigo", QColor(0x58, 0x56, 0xD6)},
        {"mint", QColor(0x00, 0xC7, 0xBE)},
    }};
    return colours;
}

int SpeakerColor::paletteIndex(const QString &label) {
    if (label.startsWith(QLatin1String("Speaker "))) {
        const QList<QStringView> pieces = QStringView(label).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QStringView last = pieces.isEmpty() ? QStringView() : pieces.back();
        // Numbers below 1 count as 1. "Speaker 0" and "Speaker -5" both take slot 0, "Speaker 3"
        // takes slot 2, and "Speaker 10" wraps to slot 1.
        if (const auto number = decimalNumber(last))
            return static_cast<int>((std::max<std::int64_t>(*number, 1) - 1) % paletteSize);
    }
    return static_cast<int>(stableHash(label) % paletteSize);
}

std::uint32_t SpeakerColor::stableHash(const QString &text) {
    std::uint32_t hash = 0;
    for (const char32_t scalar : text.toUcs4())
        hash = (hash * 31u + static_cast<std::uint32_t>(scalar)) & 0x7FFFFFFFu;
    return hash;
}

} // namespace quillon
