/*
 * Formats dates and language names from ICU's locale data. Both date functions share dateTimeText,
 * which asks ICU for a formatter in its default locale with the chosen date style and a short time
 * style. Language names go through a BCP 47 tag to ICU's English display names.
 */
#include "QuillonDesk/Model/LocaleText.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace quillon {
namespace {

QString fromIcu(const icu::UnicodeString &text) {
    // ICU strings are UTF-16 like QString, so the buffer is copied code unit for code unit.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

QString dateTimeText(const QDateTime &time, icu::DateFormat::EStyle dateStyle) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(dateStyle, icu::DateFormat::kShort));
    // When ICU cannot create a formatter, Qt's fixed text form of the local time is returned
    // instead.
    if (!format)
        return time.toLocalTime().toString(Qt::TextDate);
    icu::UnicodeString text;
    // UDate counts milliseconds since the epoch, so the time converts directly; ICU's default time
    // zone applies.
    format->format(static_cast<UDate>(time.toMSecsSinceEpoch()), text);
    return fromIcu(text);
}

} // namespace

QString LocaleText::longDateShortTime(const QDateTime &time) { return dateTimeText(time, icu::DateFormat::kLong); }

QString LocaleText::abbreviatedDateShortTime(const QDateTime &time) {
    // ICU's medium date style is the abbreviated one: the month's short name, the day, the year.
    return dateTimeText(time, icu::DateFormat::kMedium);
}

QString LocaleText::englishLanguageName(const QString &code) {
    if (code.trimmed().isEmpty())
        return code;
    QString tag = code;
    // ICU parses BCP 47 tags, which use hyphens, so "sv_SE" becomes "sv-SE".
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(tag.toStdString(), status);
    // A tag that fails to parse or has no language subtag gives back the code unchanged.
    if (U_FAILURE(status) || locale.isBogus() || *locale.getLanguage() == '\0')
        return code;
    const icu::Locale english("en");
    icu::UnicodeString language;
    locale.getDisplayLanguage(english, language);
    // ICU echoes the code back when it has no English name for the language.
    if (language.isEmpty() || language == icu::UnicodeString::fromUTF8(locale.getLanguage()))
        return code;
    icu::UnicodeString name;
    // The full display name adds the region or script, as in "Swedish (Sweden)".
    locale.getDisplayName(english, name);
    return fromIcu(name);
}

} // namespace quillon
