#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QString>

#include <vector>

namespace quillon {

/// The metadata lines that head the RTF and Word exports of a transcript.
struct TranscriptMetadata {
    struct Line {
        QString label;
        QString value;
    };

    /// Date, Source, Language, Duration, Speakers, and Engine (its display name) when the engine is known.
    static std::vector<Line> lines(const TranscriptDocument &document);
    /// Maximal runs of characters that are not white space.
    static int wordCount(const QString &text);
};

} // namespace quillon
