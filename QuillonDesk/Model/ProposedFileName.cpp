/*
 * Replaces each slash, NUL, double quote and any character of alsoReplaced in the copied title
 * with a hyphen, changing nothing else.
 */
#include "QuillonDesk/Model/ProposedFileName.h"

namespace quillon {

QString ProposedFileName::fromTitle(QString title, QStringView alsoReplaced) {
    for (QChar &character : title)
        if (character == QLatin1Char('/') || character == QChar(u'\0') || character == QLatin1Char('"') ||
            alsoReplaced.contains(character))
            character = QLatin1Char('-');
    return title;
}

} // namespace quillon
