#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QByteArray>

namespace quillon {

/// The styled RTF export: title, metadata lines, a "Transcript" heading, then per segment a
/// speaker line with the start time and a paragraph of text.
struct TranscriptRTF {
    /// The RTF document of `document`. Text is escaped for RTF, so no brace, backslash or control
    /// character in a transcript can change the document's structure.
    static QByteArray attributedString(const TranscriptDocument &document);
};

} // namespace quillon
