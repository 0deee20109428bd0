/*
 * Holds the fixed XML declaration and Open XML namespace URIs, and builds escaped text, runs and
 * paragraphs as strings. paragraph() nests the output of run(), which in turn escapes its text
 * through escapeXML().
 */
#include "QuillonDesk/Model/WordprocessingXml.h"

namespace quillon {

const QString WordprocessingXml::declaration =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
const QString WordprocessingXml::mainNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString WordprocessingXml::relationshipsNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString WordprocessingXml::packageRelationshipsNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString WordprocessingXml::contentTypesNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");

QString WordprocessingXml::escapeXML(const QString &text) {
    QString out;
    // An eighth extra leaves room for a few entity references before the string has to grow.
    out.reserve(text.size() + text.size() / 8);
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t u = text.at(i).unicode();
        // A valid pair is copied first, so the surrogate test below only ever sees halves without
        // a partner.
        if (QChar::isHighSurrogate(u) && i + 1 < length && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out += text.at(i);
            out += text.at(++i);
            continue;
        }
        if (QChar::isSurrogate(u) || u == 0xFFFE || u == 0xFFFF) {
            out += QChar(0xFFFD);
            continue;
        }
        switch (u) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&apos;"); break;
        default:
            // Any other code below 0x20, such as U+0001, falls through without being appended.
            if (u >= 0x20 || u == '\t' || u == '\n' || u == '\r')
                out += QChar(u);
        }
    }
    return out;
}

QString WordprocessingXml::run(const QString &properties, const QString &text) {
    // Only a space at either end triggers the attribute; a leading tab or inner runs of spaces do
    // not.
    const bool preserve = text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' '));
    return QStringLiteral("<w:r><w:rPr>") + properties + QStringLiteral("</w:rPr><w:t") +
           (preserve ? QStringLiteral(" xml:space=\"preserve\"") : QString()) + QLatin1Char('>') + escapeXML(text) +
           QStringLiteral("</w:t></w:r>");
}

// styleId, runs and extraProperties are inserted as given, unescaped, so callers pass finished
// markup and an XML-safe style id.
QString WordprocessingXml::paragraph(const QString &styleId, const QString &runs, const QString &extraProperties) {
    return QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"") + styleId + QStringLiteral("\"/>") + extraProperties +
           QStringLiteral("</w:pPr>") + runs + QStringLiteral("</w:p>");
}

} // namespace quillon
