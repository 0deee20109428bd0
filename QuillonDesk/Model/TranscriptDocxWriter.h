#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QByteArray>
#include <QString>

namespace quillon {

/// The Word export of a transcript: an Office Open XML package of eight parts in a stored ZIP.
struct TranscriptDocxWriter {
    static QByteArray write(const TranscriptDocument &document);

    static QString escapeXML(const QString &text);
    static QString paragraph(const QString &styleId, const QString &runs);
    static QString coreProperties(const TranscriptDocument &document);
    /// word/document.xml, already encoded as UTF-8.
    static QByteArray documentXML(const TranscriptDocument &document);
    static QString stylesXML(const QString &languageCode);
};

} // namespace quillon
