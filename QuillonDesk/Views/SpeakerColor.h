#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <cstdint>

namespace quillon {

/// The colour of a speaker label, the same in every view, document and run: "Speaker <n>" takes
/// the palette in order (n = 1 is the first colour), any other label is hashed onto it.
struct SpeakerColor {
    struct Entry {
        const char *name;
        QColor color;
    };
    static constexpr int paletteSize = 8;

    /// blue, purple, orange, green, pink, teal, indigo, mint.
    static const std::array<Entry, paletteSize> &palette();

    /// The label's index into `palette`.
    static int paletteIndex(const QString &label);
    static QColor color(const QString &label) { return palette()[static_cast<std::size_t>(paletteIndex(label))].color; }
    /// h = (h × 31 + code point) AND 0x7FFFFFFF over the label's code points, from 0.
    static std::uint32_t stableHash(const QString &text);
};

} // namespace quillon
