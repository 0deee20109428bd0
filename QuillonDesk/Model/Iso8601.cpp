/*
 * Writes and reads internet date-time text. Writing converts to UTC and drops the fraction of a
 * second. Reading checks the shape with a regular expression, validates the date and time, and
 * applies the numeric offset to give a UTC time.
 */
#include "QuillonDesk/Model/Iso8601.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace quillon {

QString iso8601String(const QDateTime &time) {
    const QDateTime utc = time.toUTC();
    // Whole seconds toward the past, as a date writer without fractions does.
    const qint64 seconds = utc.toSecsSinceEpoch() - (utc.toMSecsSinceEpoch() % 1000 < 0 ? 1 : 0);
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QLatin1Char('Z');
}

std::optional<QDateTime> parseIso8601(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:\d{2})$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const int hour = match.captured(4).toInt(), minute = match.captured(5).toInt(), second = match.captured(6).toInt();
    int millis = 0;
    if (match.hasCaptured(7))
        millis = (match.captured(7) + QStringLiteral("00")).left(3).toInt();
    const QTime time(hour, minute, second, millis);
    // Catches what the pattern lets through, such as month 13, hour 25 or second 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    const QString zone = match.captured(8);
    if (zone != QLatin1String("Z")) {
        const int hours = zone.mid(1, 2).toInt(), minutes = zone.mid(4, 2).toInt();
        // The pattern admits any two digits, so an offset such as +24:00 or +05:60 is refused
        // here.
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    // Example: 10:00:00+02:00 reads as 08:00:00 UTC, the offset of 7200 s subtracted.
    QDateTime result(date, time, Qt::UTC);
    return result.addSecs(-offsetSeconds);
}

} // namespace quillon
