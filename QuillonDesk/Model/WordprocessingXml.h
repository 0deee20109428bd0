#pragma once

#include <QString>

namespace quillon {

/// Building blocks shared by the Word writers, which write their XML from text templates.
struct WordprocessingXml {
    static const QString declaration;
    static const QString mainNamespace;
    static const QString relationshipsNamespace;
    static const QString packageRelationshipsNamespace;
    static const QString contentTypesNamespace;

    /// Text made safe for XML 1.0: control characters other than tab, line feed and carriage
    /// return are removed; unpaired surrogates and the non-characters U+FFFE and U+FFFF (which
    /// no XML part may hold) become U+FFFD; then & < > " ' become entity references.
    static QString escapeXML(const QString &text);
    /// One run: properties markup (possibly empty) and text, with xml:space="preserve" when the
    /// text begins or ends with a space.
    static QString run(const QString &properties, const QString &text);
    /// A paragraph of finished runs; `extraProperties` follows the style reference in w:pPr.
    static QString paragraph(const QString &styleId, const QString &runs, const QString &extraProperties = {});
};

} // namespace quillon
