#include "QuillonDesk/Speech/SpeechAudioChunk.h"

#include "QuillonDesk/Speech/AudioExportService.h"
#include "QuillonDesk/Speech/SpeechText.h"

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

    for (const auto &segment : segments) {
        const QStringList pieces = AudioExportService::splitSpeechText(segment.text, maximum);
        if (pieces.isEmpty()) continue; // a blank segment neither closes nor changes the open chunk
        const QString label = speakerLabel(segment);
        const QString key = SpeechText::canonicalKey(label);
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
