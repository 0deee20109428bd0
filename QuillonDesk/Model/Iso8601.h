#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace quillon {

/// Internet date-time text in UTC with whole seconds: 2024-05-01T13:07:42Z.
QString iso8601String(const QDateTime &time);

/// Reads internet date-time text: "Z" or a numeric offset, with or without a fraction of a
/// second. Anything else gives no value.
std::optional<QDateTime> parseIso8601(const QString &text);

} // namespace quillon
