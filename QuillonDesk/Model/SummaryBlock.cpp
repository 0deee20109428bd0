/*
 * Splits a summary into headings, bullets, numbered items, quotes and paragraphs, line by line.
 * This happens after SummaryMarkup has normalized its LaTeX and the line endings have been
 * unified. Each marked line becomes its own block at once. Unmarked lines collect in pending and
 * are joined with spaces into one paragraph when a blank line, a marked line or the end of the
 * text flushes them. SummaryInline parses the inline content of every block.
 */
#include "QuillonDesk/Model/SummaryBlock.h"

#include "QuillonDesk/Model/SummaryMarkup.h"

#include <QRegularExpression>

#include <limits>

namespace quillon {
namespace {

// The digits of a numbered item as a number; none for digits of other scripts or a value too large.
std::optional<std::int64_t> asciiNumber(QStringView digits) {
    // Only ASCII digits count, since \d with Unicode properties also matches digits of other
    // scripts. The check before each multiplication catches the first digit that would pass the
    // int64 maximum: "9223372036854775808" gives none.
    std::int64_t value = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

const std::vector<SummaryInline> &SummaryBlock::runs() const {
    // Every block kind has a runs member, so one generic lambda serves all five alternatives.
    return std::visit([](const auto &block) -> const std::vector<SummaryInline> & { return block.runs; }, value);
}

std::vector<SummaryBlock> SummaryBlock::parse(const QString &input) {
    static const QRegularExpression numberedMarker(QStringLiteral(R"(^(\d+)[.)]\s+)"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
    QString text = SummaryMarkup::normalizeLaTeX(input);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    std::vector<SummaryBlock> blocks;
    QStringList pending;
    // Flushing before each marked block keeps paragraphs in text order; pending lines that trim to
    // nothing make no paragraph.
    auto flush = [&] {
        if (!pending.isEmpty()) {
            const QString joined = pending.join(QLatin1Char(' ')).trimmed();
            if (!joined.isEmpty())
                blocks.push_back({Paragraph{SummaryInline::parse(joined)}});
        }
        pending.clear();
    };

    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = SummaryMarkup::trimHorizontal(rawLine);
        if (line.isEmpty()) {
            flush();
            continue;
        }
        // The markers are tested in the order heading, bullet, numbered, quote, and the first
        // match wins.
        int hashes = 0;
        while (hashes < line.size() && line.at(hashes) == QLatin1Char('#'))
            ++hashes;
        // A heading needs one to three hashes, a space and at least one more character: "## Plan"
        // is level 2, while "#### Plan" and "#Plan" stay text.
        if (hashes >= 1 && hashes <= 3 && hashes < line.size() && line.at(hashes) == QLatin1Char(' ') &&
            hashes + 1 < line.size()) {
            flush();
            blocks.push_back({Heading{hashes, SummaryInline::parse(line.mid(hashes + 1))}});
            continue;
        }
        if (line.startsWith(QStringLiteral("- ")) || line.startsWith(QStringLiteral("* ")) ||
            line.startsWith(QStringLiteral("\u2022 "))) {
            flush();
            // Each marker is two UTF-16 units, so mid(2) drops the marker and its space.
            blocks.push_back({Bullet{SummaryInline::parse(line.mid(2))}});
            continue;
        }
        const QRegularExpressionMatch match = numberedMarker.match(line);
        // A number with non-ASCII digits, or one too large for int64, is not an item; the line
        // goes on to the quote test and otherwise into a paragraph.
        if (match.hasMatch()) {
            if (const auto number = asciiNumber(match.capturedView(1))) {
                flush();
                // The item text starts after the whole match, so all whitespace after the period
                // or parenthesis is dropped.
                blocks.push_back({Numbered{*number, SummaryInline::parse(line.mid(match.capturedLength(0)))}});
                continue;
            }
        }
        if (line.startsWith(QLatin1Char('>'))) {
            flush();
            // A quote needs no space after ">"; the rest is trimmed before it is parsed.
            blocks.push_back({Quote{SummaryInline::parse(SummaryMarkup::trimHorizontal(line.mid(1)))}});
            continue;
        }
        pending << line;
    }
    // The last paragraph has no blank line after it, so it is flushed here.
    flush();
    return blocks;
}

} // namespace quillon
