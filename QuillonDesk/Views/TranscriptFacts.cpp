#include "QuillonDesk/Views/TranscriptFacts.h"

#include "QuillonDesk/Model/LocaleText.h"
#include "QuillonDesk/Model/Timestamps.h"
#include "QuillonDesk/Model/TranscriptionEngine.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillon {
namespace {

bool isSpace(char16_t unit) {
    // Most transcript text is ASCII: its white space is decided without a table lookup.
    if (unit < 0x80)
        return (unit == u' ') | (static_cast<unsigned>(unit - u'\t') <= static_cast<unsigned>(u'\r' - u'\t'));
    return QChar::isSpace(unit);
}

/// Words begin where a non-space follows a space (or the start). A long transcript is counted on
/// every change of it, so eight ASCII characters are classified at a time where the processor
/// allows; blocks with other characters take the table of Unicode white space.
int wordsIn(const QString &text) {
    int words = 0;
    bool previousSpace = true;
    const char16_t *unit = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = unit + text.size();
#if defined(__SSE2__)
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i blank = _mm_set1_epi16(' ');
    const __m128i beforeTab = _mm_set1_epi16('\t' - 1);
    const __m128i afterReturn = _mm_set1_epi16('\r' + 1);
    const __m128i zero = _mm_setzero_si128();
    for (; end - unit >= 8; unit += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(unit));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(block, nonAscii), zero)) != 0xFFFF) {
            for (const char16_t *one = unit; one != unit + 8; ++one) {
                const bool space = isSpace(*one);
                words += previousSpace & !space;
                previousSpace = space;
            }
            continue;
        }
        const __m128i control = _mm_and_si128(_mm_cmpgt_epi16(block, beforeTab), _mm_cmplt_epi16(block, afterReturn));
        const __m128i space = _mm_or_si128(_mm_cmpeq_epi16(block, blank), control);
        // One bit per character, the first character in the lowest bit.
        const unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(space, zero))) & 0xFFu;
        const unsigned spaceBefore = ((spaces << 1) | (previousSpace ? 1u : 0u)) & 0xFFu;
        words += __builtin_popcount(~spaces & spaceBefore & 0xFFu);
        previousSpace = (spaces >> 7) & 1u;
    }
#endif
    for (; unit != end; ++unit) {
        const bool space = isSpace(*unit);
        words += previousSpace & !space;
        previousSpace = space;
    }
    return words;
}

} // namespace

TranscriptFacts TranscriptFacts::of(const TranscriptDocument &document) {
    return of(document, document.speakerCount());
}

TranscriptFacts TranscriptFacts::of(const TranscriptDocument &document, int speakerCount) {
    TranscriptFacts facts;
    facts.sourceText = sourceKindText(document.sourceKind);
    facts.sourceSymbol = sourceKindSymbol(document.sourceKind);
    facts.durationText = formatTimestamp(document.duration);
    facts.wordsText = QStringLiteral("%1 words").arg(wordCount(document));
    const int speakers = speakerCount;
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
