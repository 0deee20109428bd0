#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QString>

#include <optional>

namespace quillon {

/// The facts line under a transcript's title: source, length, words, speakers, language and the
/// engine that wrote it, each text as the header shows it.
struct TranscriptFacts {
    QString sourceText; ///< "Audio file", "Video" or "Live"
    QString sourceSymbol;
    QString durationText; ///< minutes and seconds
    QString wordsText;    ///< "N words", also for one
    QString speakersText; ///< "1 speaker", else "N speakers"
    QString languageText; ///< the language's English name, else the code itself
    /// The engine, with " · " and the model when one is recorded; none without an engine.
    std::optional<QString> engineText;
    QString engineSymbol; ///< "cpu" for exactly "Whisper", else "apple.logo"

    static TranscriptFacts of(const TranscriptDocument &document);
    /// The same with the number of distinct speakers already counted (a long transcript is read once
    /// less).
    static TranscriptFacts of(const TranscriptDocument &document, int speakerCount);

    /// Pieces of the segments' texts between white space of any kind, summed over the segments.
    static int wordCount(const TranscriptDocument &document);
    static QString sourceKindText(TranscriptDocument::SourceKind kind);
    static QString sourceKindSymbol(TranscriptDocument::SourceKind kind);
};

} // namespace quillon
