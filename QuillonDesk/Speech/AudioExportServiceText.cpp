// The pure text helpers of the audio export service: how a transcript is cut into speech requests,
// which speakers it has and what its exported files are called.
#include "QuillonDesk/Speech/AudioExportService.h"

#include "QuillonDesk/Model/ProposedFileName.h"
#include "QuillonDesk/Speech/SpeechAudioChunk.h"
#include "QuillonDesk/Speech/SpeechText.h"

#include <QSet>

namespace quillon {

// Cuts the trimmed text into pieces of at most `maximum` characters, as SpeechText counts them.
// Each piece preferably ends just after a break, then after white space, and only then mid-word.
QStringList AudioExportService::splitSpeechText(const QString &text, int maximum) {
    // A zero or negative maximum acts as 1, so each pass of the loop advances.
    const auto limit = std::size_t(std::max(maximum, 1));
    const QString trimmed = SpeechText::trimmed(text);
    if (trimmed.isEmpty()) return {};

    const SpeechText characters(trimmed);
    if (characters.count() <= limit) return {trimmed};

    QStringList pieces;
    std::size_t start = 0; // the remainder is characters [start, count)
    while (characters.count() - start > limit) {
        const std::size_t windowEnd = start + limit;
        std::optional<std::size_t> cut;
        // Scans backward from the last character of the window. With start 0 and limit 10 it looks
        // at indices 9 down to 0, and a break at 6 makes the piece characters 0 to 6.
        for (std::size_t index = windowEnd; index-- > start;) {
            if (characters.isBreak(index)) {
                cut = index + 1;
                break;
            }
        }
        if (!cut) {
            for (std::size_t index = windowEnd; index-- > start;) {
                if (characters.isWhiteSpace(index)) {
                    cut = index + 1;
                    break;
                }
            }
        }
        // With neither found, the piece is exactly `limit` characters long.
        const std::size_t end = cut.value_or(windowEnd);
        const QString piece = SpeechText::trimmed(characters.slice(start, end));
        if (!piece.isEmpty()) pieces.append(piece);
        // Skipping leading white space keeps it from counting against the next window.
        start = end;
        while (start < characters.count() && characters.isWhiteSpace(start)) ++start;
    }
    const QString last = SpeechText::trimmed(characters.slice(start, characters.count()));
    if (!last.isEmpty()) pieces.append(last);
    return pieces;
}

QStringList AudioExportService::speakerNames(const std::vector<TranscriptSegment> &segments) {
    // A transcript without segments still has one speaker to assign a voice to.
    if (segments.empty()) return {QStringLiteral("Narrator")};
    QStringList names;
    QSet<QString> seen;
    for (const auto &segment : segments) {
        const QString label = SpeechAudioChunk::speakerLabel(segment);
        // Labels that share a canonical key count as one speaker. The first spelling seen is the
        // one kept, and names stay in order of first appearance.
        const QString key = SpeechText::canonicalKey(label);
        if (seen.contains(key)) continue;
        seen.insert(key);
        names.append(label);
    }
    return names;
}

QString AudioExportService::sanitizedFileName(const QString &title, const QString &suffix) {
    QString name = SpeechText::trimmed(ProposedFileName::fromTitle(title, ProposedFileName::specialElsewhere));
    // A title that yields nothing usable still gives a named file.
    if (name.isEmpty()) name = QStringLiteral("Transcript");
    return name + suffix;
}

} // namespace quillon
