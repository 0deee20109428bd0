/*
 * Escapes data text into an explicit markup tooltip so it shows literally, or flattens its breaks
 * into blanks.
 */
#include "QuillonDesk/Views/PlainText.h"

namespace quillon {

QString PlainText::toolTip(const QString &text) {
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString PlainText::singleLine(QString text) {
    // Each break is replaced in place, so "a\r\nb" becomes "a  b" with two blanks.
    for (QChar &character : text)
        if (character == QLatin1Char('\n') || character == QLatin1Char('\r') || character == QChar::LineSeparator ||
            character == QChar::ParagraphSeparator)
            character = QLatin1Char(' ');
    return text;
}

} // namespace quillon
