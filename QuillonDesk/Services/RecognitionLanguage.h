#pragma once

#include <QString>
#include <QStringList>

namespace quillon {

/// The recognition languages as the pickers show them and the language chosen at start-up. Locales
/// are identifiers such as "en-US".
struct RecognitionLanguage {
    /// The locale's own name for itself ("Deutsch (Deutschland)" for "de-DE"), so that every
    /// language is listed under its own name whatever the interface language; the identifier itself
    /// when the system knows no name for it.
    static QString displayName(const QString &localeIdentifier);

    /// Stable sort by display name compared as Unicode scalar values of the composed forms (not by
    /// collation and not ignoring case): capitals A–Z before small a–z before other letters.
    static void sortLocalesByDisplayName(QStringList &locales);

    /// The initial recognition language: the first preferred identifier ("en-US" when there is
    /// none) matched against `supported` (already sorted: its order breaks ties) by the whole
    /// identifier ignoring case, then by language and region, then by language alone, else the
    /// first supported locale; "en-US" when nothing is supported.
    static QString chooseDefaultLanguageCode(const QStringList &preferredLanguages, const QStringList &supported);

    /// The language code of an identifier ("en" for "en-US", "zh" for "zh-Hans-CN"); empty when it
    /// has none.
    static QString languageCode(const QString &localeIdentifier);
    /// The region of an identifier ("US" for "en-US", "CN" for "zh-Hans-CN"); empty when it has none.
    static QString regionCode(const QString &localeIdentifier);
};

} // namespace quillon
