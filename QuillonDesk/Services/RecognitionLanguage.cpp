/*
 * Turns locale identifiers into display names, language and region codes, and a start-up choice,
 * all through ICU's locale API. Identifiers cross to ICU as byte strings, and names come back as
 * UTF-16. `displayName` gives the sort keys for `sortLocalesByDisplayName`. `languageCode` and
 * `regionCode` let `chooseDefaultLanguageCode` match identifiers by their parts as well as by
 * their whole text.
 */
#include "QuillonDesk/Services/RecognitionLanguage.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <QList>

#include <algorithm>

namespace quillon {

namespace {

// QChar and ICU's UChar are both UTF-16 code units, so the buffer is wrapped without conversion;
// the length counts code units.
QString fromUnicode(const icu::UnicodeString &text) {
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

std::string icuName(const QString &identifier) { return identifier.toStdString(); }

} // namespace

QString RecognitionLanguage::displayName(const QString &localeIdentifier) {
    const std::string name = icuName(localeIdentifier);
    // ICU falls back to spelling out the codes when it knows no name; that counts as no name.
    UErrorCode status = U_ZERO_ERROR;
    // Only the status of this call is used: a name longer than 128 units gives a failure status,
    // and the identifier is returned as it stands.
    UChar language[128];
    uloc_getDisplayLanguage(name.c_str(), name.c_str(), language, 128, &status);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || localeIdentifier.isEmpty()) return localeIdentifier;
    const icu::Locale locale(name.c_str());
    icu::UnicodeString text;
    // The locale is both the one named and the one to name it in, so each language is named in its
    // own language.
    locale.getDisplayName(locale, text);
    const QString displayed = fromUnicode(text);
    return displayed.isEmpty() ? localeIdentifier : displayed;
}

void RecognitionLanguage::sortLocalesByDisplayName(QStringList &locales) {
    // Composed forms compared scalar by scalar: plain ordering, neither collation nor case folding.
    QList<QPair<QList<uint>, QString>> keyed;
    keyed.reserve(locales.size());
    for (const auto &locale : locales) {
        // NFC makes precomposed and decomposed spellings of a letter compare equal, and UCS-4
        // compares by scalar value rather than by UTF-16 surrogate halves.
        keyed.append({displayName(locale).normalized(QString::NormalizationForm_C).toUcs4(), locale});
    }
    // Stable, so locales with equal display names keep their order from the input.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end());
    });
    for (qsizetype i = 0; i < keyed.size(); ++i) locales[i] = keyed[i].second;
}

QString RecognitionLanguage::languageCode(const QString &localeIdentifier) {
    char buffer[64] = {};
    UErrorCode status = U_ZERO_ERROR;
    // One byte less than the buffer keeps the zero it was filled with as terminator; a code that
    // does not fit sets a failure status and yields an empty string.
    uloc_getLanguage(icuName(localeIdentifier).c_str(), buffer, sizeof buffer - 1, &status);
    return U_FAILURE(status) ? QString() : QString::fromLatin1(buffer);
}

QString RecognitionLanguage::regionCode(const QString &localeIdentifier) {
    char buffer[64] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getCountry(icuName(localeIdentifier).c_str(), buffer, sizeof buffer - 1, &status);
    return U_FAILURE(status) ? QString() : QString::fromLatin1(buffer);
}

QString RecognitionLanguage::chooseDefaultLanguageCode(const QStringList &preferredLanguages, const QStringList &supported) {
    const QString wanted = preferredLanguages.isEmpty() ? QStringLiteral("en-US") : preferredLanguages.front();
    const QString wantedLanguage = languageCode(wanted);
    const QString wantedRegion = regionCode(wanted);
    // Checked after `wanted` is parsed, but before any loop, since `supported.front()` below needs
    // an element.
    if (supported.isEmpty()) return QStringLiteral("en-US");
    for (const auto &locale : supported) {
        if (locale.compare(wanted, Qt::CaseInsensitive) == 0) return locale;
    }
    for (const auto &locale : supported) {
        // A preferred identifier without a region has an empty `wantedRegion`, so this step
        // matches only supported locales that have no region either.
        if (languageCode(locale) == wantedLanguage && regionCode(locale) == wantedRegion) return locale;
    }
    for (const auto &locale : supported) {
        // For example, "de-AT" with supported ["en-US", "de-DE"] fails the first two steps, and
        // here gives "de-DE".
        if (languageCode(locale) == wantedLanguage) return locale;
    }
    return supported.front();
}

} // namespace quillon
