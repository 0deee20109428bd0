#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quillon {

/// The languages a summary may be asked to be written in, in the order the sheets offer them.
const QStringList &summaryOutputLanguageCodes();

/// The lower-cased primary language subtag ("sv-SE" and "sv_SE" give "sv"), by which language
/// codes are compared.
QString primarySubtag(const QString &code);

/// The primary subtag a summary is to be written in: the requested code when it is one of the
/// offered output languages, otherwise the transcript's own language.
QString primaryLanguageCode(const std::optional<QString> &requested, const QString &documentLanguageCode);

} // namespace quillon
