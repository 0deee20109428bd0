#include "QuillonDesk/Views/TranscriptFacts.h"

#include "QuillonDesk/Model/LocaleText.h"
#include "QuillonDesk/Model/Timestamps.h"

namespace quillon {
namespace {

int wordsIn(const QString &text) {
    int words = 0;
    bool inWord = false;
    for (const QChar character : text) {
        const bool space = character.isSpace();
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

} // namespace

TranscriptFacts TranscriptFacts::of(const TranscriptDocument &document) {
    TranscriptFacts facts;
    facts.sourceText = sourceKindText(document.sourceKind);
    facts.sourceSymbol = sourceKindSymbol(document.sourceKind);
    facts.durationText = formatTimestamp(document.duration);
    facts.wordsText = QStringLiteral("%1 words").arg(wordCount(document));
    const int speakers = document.speakerCount();
    facts.speakersText = QStringLiteral("%1 %2").arg(speakers).arg(speakers == 1 ? QStringLiteral("speaker")
                                                                                 : QStringLiteral("speakers"));
    facts.languageText = LocaleText::englishLanguageName(document.languageCode);
    if (document.engineName) {
        QString engine = engineDisplayName(*document.engineName);
        if (document.modelIdentifier)
            engine += QStringLiteral(" · ") + *document.modelIdentifier;
        facts.engineText = engine;
    }
    facts.engineSymbol = document.engineName == QStringLiteral("Whisper") ? QStringLiteral("cpu")
                                                                          : QStringLiteral("apple.logo");
    return facts;
}

int TranscriptFacts::wordCount(const TranscriptDocument &document) {
    // The segments are joined by blank lines, so the words of the whole text are the words of
    // the segments added up; no joined copy of a long transcript is made.
    int words = 0;
    for (const TranscriptSegment &segment : document.segments)
        words += wordsIn(segment.text);
    return words;
}

QString TranscriptFacts::engineDisplayName(const QString &storedName) {
    QString shown = storedName;
    if (shown.startsWith(QLatin1String("Apple Speech")))
        shown.replace(0, 12, QStringLiteral("System Speech"));
    return shown;
}

QString TranscriptFacts::sourceKindText(TranscriptDocument::SourceKind kind) {
    switch (kind) {
    case TranscriptDocument::SourceKind::audio: return QStringLiteral("Audio file");
    case TranscriptDocument::SourceKind::video: return QStringLiteral("Video");
    case TranscriptDocument::SourceKind::live: return QStringLiteral("Live");
    }
    return {};
}

QString TranscriptFacts::sourceKindSymbol(TranscriptDocument::SourceKind kind) {
    switch (kind) {
    case TranscriptDocument::SourceKind::audio: return QStringLiteral("waveform");
    case TranscriptDocument::SourceKind::video: return QStringLiteral("film");
    case TranscriptDocument::SourceKind::live: return QStringLiteral("mic.fill");
    }
    return {};
}

} // namespace quillon
