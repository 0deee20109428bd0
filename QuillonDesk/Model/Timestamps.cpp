#include "QuillonDesk/Model/Timestamps.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace quillon {
namespace {

// Times that are not a number count as 0; times too large for a whole 64-bit count are held at
// the largest one, so that formatting never fails.
std::int64_t wholeUnits(double value) {
    if (std::isnan(value) || value <= 0)
        return 0;
    constexpr double limit = 9.0e18;
    if (value >= limit)
        return static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(value);
}

QString padded(std::int64_t value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

QString formatTimestamp(double seconds) {
    const std::int64_t whole = wholeUnits(std::trunc(seconds));
    return padded(whole / 60, 2) + QLatin1Char(':') + padded(whole % 60, 2);
}

QString formatSubtitleTimestamp(QChar separator, double seconds) {
    const std::int64_t ms = wholeUnits(std::round(seconds * 1000.0));
    const QChar written = separator.unicode() < 0x80 ? separator : QLatin1Char(',');
    return padded(ms / 3600000, 2) + QLatin1Char(':') + padded((ms / 60000) % 60, 2) + QLatin1Char(':') +
           padded((ms / 1000) % 60, 2) + written + padded(ms % 1000, 3);
}

} // namespace quillon
