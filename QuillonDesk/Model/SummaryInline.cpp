/*
 * Splits one line into styled runs by scanning left to right and toggling bold, italic and code
 * flags at each marker.
 */
#include "QuillonDesk/Model/SummaryInline.h"

namespace quillon {

std::vector<SummaryInline> SummaryInline::parse(const QString &line) {
    std::vector<SummaryInline> runs;
    bool bold = false, italic = false, monospaced = false;
    QString buffer;
    // Flushes the buffer with the flags in force before the toggle, so text keeps the styling it
    // was written under. An empty buffer adds no run.
    auto emitRun = [&] {
        if (!buffer.isEmpty())
            runs.push_back({buffer, bold, italic, monospaced});
        buffer.clear();
    };
    const qsizetype length = line.size();
    for (qsizetype i = 0; i < length;) {
        const QChar c = line.at(i);
        // "**" is tested before the single "*" so that "**a**" is bold and not two italic toggles.
        if (c == QLatin1Char('*') && i + 1 < length && line.at(i + 1) == QLatin1Char('*')) {
            emitRun();
            bold = !bold;
            i += 2;
        } else if (c == QLatin1Char('`')) {
            emitRun();
            monospaced = !monospaced;
            ++i;
        } else if (c == QLatin1Char('*') || c == QLatin1Char('_')) {
            emitRun();
            italic = !italic;
            ++i;
        } else {
            buffer += c;
            ++i;
        }
    }
    emitRun();
    // A line made only of markers, such as "**", yields no runs. It is kept verbatim as one plain
    // run.
    if (runs.empty())
        runs.push_back({line, false, false, false});
    return runs;
}

} // namespace quillon
