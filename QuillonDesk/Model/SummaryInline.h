#pragma once

#include <QString>

#include <vector>

namespace quillon {

/// One run of summary text with uniform styling, its markers removed.
struct SummaryInline {
    QString text;
    bool isBold = false;
    bool isItalic = false;
    bool isMonospaced = false;

    bool operator==(const SummaryInline &other) const = default;

    /// The runs of one line: "**" toggles bold, "`" code, "*" and "_" italic. Never empty.
    static std::vector<SummaryInline> parse(const QString &line);
};

} // namespace quillon
