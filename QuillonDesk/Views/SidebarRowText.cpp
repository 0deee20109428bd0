/*
 * Maps a transcript's source kind to a symbol name and colour, and builds a row's detail line: the
 * day and abbreviated month in the locale's order, then the duration. Day and month go through
 * ICU's pattern generator, with one cached format per locale and a fixed Qt pattern when ICU
 * fails.
 */
#include "QuillonDesk/Views/SidebarRowText.h"

#include "QuillonDesk/Model/Timestamps.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <QHash>

#include <memory>

namespace quillon {

QString SidebarRowText::symbol(TranscriptDocument::SourceKind kind) {
    switch (kind) {
    case TranscriptDocument::SourceKind::audio: return QStringLiteral("waveform");
    case TranscriptDocument::SourceKind::video: return QStringLiteral("film");
    case TranscriptDocument::SourceKind::live: return QStringLiteral("mic.fill");
    }
    // Reached only for a value outside the three kinds.
    return {};
}

QColor SidebarRowText::symbolColor(TranscriptDocument::SourceKind kind) {
    return kind == TranscriptDocument::SourceKind::live ? QColor(0xFF, 0x3B, 0x30) : QColor(0x0A, 0x84, 0xFF);
}

QString SidebarRowText::detail(const QDateTime &createdAt, double duration, const QString &locale) {
    return dayAndMonth(createdAt, locale) + QStringLiteral(" · ") + formatTimestamp(duration);
}

QString SidebarRowText::dayAndMonth(const QDateTime &date, const QString &locale) {
    // Building a pattern generator costs far more than formatting, so each locale's format is
    // made once (the sidebar formats on the GUI thread only).
    static QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> formats;
    // operator[] inserts an empty pointer for a new locale, so a locale whose format could not be
    // built stays cached as null and is tried again on each call.
    std::shared_ptr<icu::SimpleDateFormat> &format = formats[locale];
    if (!format) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale icuLocale =
            locale.isEmpty() ? icu::Locale::getDefault() : icu::Locale::forLanguageTag(locale.toStdString(), status);
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(icuLocale, status));
        if (U_SUCCESS(status)) {
            // The skeleton asks only for the day number and abbreviated month; the generator
            // supplies the locale's order and separators.
            const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"dMMM"), status);
            auto made = std::make_shared<icu::SimpleDateFormat>(pattern, icuLocale, status);
            if (U_SUCCESS(status))
                format = std::move(made);
        }
    }
    if (!format)
        return date.toLocalTime().toString(QStringLiteral("d MMM"));
    icu::UnicodeString text;
    format->format(static_cast<UDate>(date.toMSecsSinceEpoch()), text);
    // ICU's UTF-16 buffer is copied into a QString of the same length.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace quillon
