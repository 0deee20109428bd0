/*
 * Lists the summary languages on offer and reduces language codes to a lower-cased primary subtag;
 * primaryLanguageCode uses that subtag to choose between a requested output language and the
 * transcript's own.
 */
#include "QuillonDesk/Model/LanguageCodes.h"

namespace quillon {

const QStringList &summaryOutputLanguageCodes() {
    static const QStringList codes{"sv", "en", "de", "fr", "es", "it", "pt", "nl", "da", "nb", "fi",
                                   "is", "pl", "cs", "uk", "tr", "ar", "he", "hi", "ja", "ko", "zh"};
    return codes;
}

QString primarySubtag(const QString &code) {
    QString unified = code;
    unified.replace(QLatin1Char('_'), QLatin1Char('-'));
    // SkipEmptyParts lets "-SV" still give "sv"; a code made only of separators, such as "--", has
    // no subtags and comes back lower-cased as it is.
    const QStringList subtags = unified.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (subtags.isEmpty())
        return code.toLower();
    return subtags.first().toLower();
}

QString primaryLanguageCode(const std::optional<QString> &requested, const QString &documentLanguageCode) {
    // The requested code must equal a listed code exactly, so "sv-SE" or "SV" is not taken and the
    // document's language is used instead.
    if (requested && *requested != QLatin1String("transcript") && summaryOutputLanguageCodes().contains(*requested))
        return primarySubtag(*requested);
    return primarySubtag(documentLanguageCode);
}

} // namespace quillon
