#pragma once

#include <QDateTime>
#include <QString>

namespace quillon {

/// Texts that exported documents print in the user's locale or in English, from ICU's locale data.
struct LocaleText {
    /// The date with the long date style and the short time style, in the current locale and time zone.
    static QString longDateShortTime(const QDateTime &time);
    /// The date with the abbreviated date style ("Mar 5, 2024" in English) and the short time
    /// style, in the current locale and time zone.
    static QString abbreviatedDateShortTime(const QDateTime &time);
    /// The English name of a language or locale identifier ("sv-SE" gives "Swedish (Sweden)");
    /// the identifier itself when the locale data knows no name for its language.
    static QString englishLanguageName(const QString &code);
};

} // namespace quillon
