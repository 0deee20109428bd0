/*
 * Builds the label/value lines shown at the head of exports and counts words for the Duration
 * line.
 */
#include "QuillonDesk/Model/TranscriptMetadata.h"

#include "QuillonDesk/Model/LocaleText.h"
#include "QuillonDesk/Model/Timestamps.h"
#include "QuillonDesk/Model/TranscriptionEngine.h"

namespace quillon {

int TranscriptMetadata::wordCount(const QString &text) {
    int words = 0;
    bool inWord = false;
    for (QChar c : text) {
        const bool space = c.isSpace();
        // A word is counted at its first non-space character, so "  two  words " gives 2, and
        // empty or all-space text gives 0.
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

std::vector<TranscriptMetadata::Line> TranscriptMetadata::lines(const TranscriptDocument &document) {
    const QString separator = QStringLiteral(" \u00B7 ");
    std::vector<Line> result;
    result.push_back({QStringLiteral("Date"), LocaleText::longDateShortTime(document.createdAt)});
    result.push_back({QStringLiteral("Source"), rawValue(document.sourceKind)});
    result.push_back({QStringLiteral("Language"), LocaleText::englishLanguageName(document.languageCode)});
    // Duration and word count share one line: the formatted duration, the middle-dot separator,
    // then the count followed by " words".
    result.push_back({QStringLiteral("Duration"), formatTimestamp(document.duration) + separator +
                                                      QString::number(wordCount(document.plainText())) +
                                                      QStringLiteral(" words")});
    result.push_back({QStringLiteral("Speakers"), QString::number(document.speakerCount())});
    if (document.engineName) {
        QString engine = engineDisplayName(*document.engineName);
        // The model is shown only alongside an engine name; a model identifier with no engine name
        // produces no Engine line at all.
        if (document.modelIdentifier)
            engine += separator + *document.modelIdentifier;
        result.push_back({QStringLiteral("Engine"), engine});
    }
    return result;
}

} // namespace quillon
