#pragma once

#include <QChar>
#include <QString>

namespace quillon {

/// Minutes and seconds ("62:05"); minutes are not wrapped into hours.
QString formatTimestamp(double seconds);

/// Hours, minutes, seconds, the separator and milliseconds ("01:02:03,457"), for subtitles.
QString formatSubtitleTimestamp(QChar separator, double seconds);

} // namespace quillon
