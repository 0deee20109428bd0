#pragma once

#include "QuillonDesk/Model/TranscriptSegment.h"

#include <QString>

#include <vector>

namespace quillon {

/// One request to a speech engine: a piece of text and the speaker whose voice speaks it.
///
/// `speaker` is the segment's label trimmed, or "Narrator" when there is none, spelled as the first
/// segment with a canonically equal label spells it (the spelling the speaker list shows and every
/// per-speaker choice is keyed by); `text` is one piece
/// of a segment, or several pieces of the same speaker joined by line feeds. A chunk's text is
/// never empty, never starts or ends with white space and never holds more characters (grapheme
/// clusters) than the maximum the chunks were made with.
struct SpeechAudioChunk {
    QString speaker;
    QString text;

    bool operator==(const SpeechAudioChunk &) const = default;

    /// The chunks of `segments` (in document order) for an engine that takes at most `maximum`
    /// characters per request (`maximum` ≥ 1): long texts cut at sentence punctuation or white
    /// space, consecutive short texts of one speaker merged. Empty when nothing is left to speak.
    static std::vector<SpeechAudioChunk> makeChunks(const std::vector<TranscriptSegment> &segments, int maximum);

    /// The label every per-speaker choice of a speech export is keyed by: the segment's speaker
    /// trimmed, or "Narrator" when it has none or it is blank.
    static QString speakerLabel(const TranscriptSegment &segment);
};

} // namespace quillon
