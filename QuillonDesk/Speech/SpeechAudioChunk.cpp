#include "QuillonDesk/Speech/SpeechAudioChunk.h"

#include "QuillonDesk/Speech/AudioExportService.h"
#include "QuillonDesk/Speech/SpeechText.h"

#include <QHash>

#include <optional>

namespace quillon {

QString SpeechAudioChunk::speakerLabel(const TranscriptSegment &segment) {
    if (segment.speaker) {
        QString label = SpeechText::trimmed(*segment.speaker);
        if (!label.isEmpty()) return label;
    }
    return QStringLiteral("Narrator");
}

std::vector<SpeechAudioChunk> SpeechAudioChunk::makeChunks(const std::vector<TranscriptSegment> &segments, int maximum) {
    const auto limit = std::size_t(std::max(maximum, 1));
    std::vector<SpeechAudioChunk> chunks;
    std::optional<SpeechAudioChunk> open;
    QString openKey;            // the open speaker's canonical form
    std::size_t openLength = 0; // the open text's length in characters
    // Every choice per speaker is keyed by the first spelling of the speaker's canonical form (the
    // speaker list's rule), so each chunk carries that spelling, whichever one its segment uses.
    QHash<QString, QString> firstSpellings;

    for (const auto &segment : segments) {
        const QString spelling = speakerLabel(segment);
        const QString key = SpeechText::canonicalKey(spelling);
        auto first = firstSpellings.constFind(key);
        if (first == firstSpellings.constEnd()) first = firstSpellings.insert(key, spelling);
        const QString label = *first;
        const QStringList pieces = AudioExportService::splitSpeechText(segment.text, maximum);
        if (pieces.isEmpty()) continue; // a blank segment neither closes nor changes the open chunk
        for (const auto &piece : pieces) {
            const auto pieceLength = SpeechText::characterCount(piece);
            // A trimmed text never ends in a carriage return, so the line feed stays a character
            // of its own and the lengths simply add up.
            if (open && openKey == key && openLength + 1 + pieceLength <= limit) {
                open->text += QLatin1Char('\n') + piece;
                openLength += 1 + pieceLength;
                continue;
            }
            if (open) chunks.push_back(std::move(*open));
            open = SpeechAudioChunk{label, piece};
            openKey = key;
            openLength = pieceLength;
        }
    }
    if (open) chunks.push_back(std::move(*open));
    return chunks;
}

} // namespace quillon
