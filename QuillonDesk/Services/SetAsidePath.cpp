/*
 * Builds a set-aside name from the path, the kind and a UTC time stamp, and counts a suffix up
 * until no file has that name.
 */
#include "QuillonDesk/Services/SetAsidePath.h"

#include <QDateTime>
#include <QFileInfo>

namespace quillon {

QString SetAsidePath::next(const QString &path, const QString &kind) {
    // UTC, so the name does not depend on the time zone; the stamp has second precision and no
    // colons.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString stem = path + QLatin1Char('.') + kind + QLatin1Char('-') + stamp;
    QString candidate = stem;
    // Two files set aside within one second keep both.
    for (int suffix = 2; QFileInfo::exists(candidate); ++suffix)
        candidate = stem + QStringLiteral("-%1").arg(suffix);
    return candidate;
}

} // namespace quillon
