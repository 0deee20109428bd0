// The transcript exports of TranscriptDocument: plain text, subtitles and JSON here; RTF and Word
// have writers of their own.
#include "QuillonDesk/Model/TranscriptDocument.h"

#include "QuillonDesk/Model/SubtitleText.h"
#include "QuillonDesk/Model/Timestamps.h"
#include "QuillonDesk/Model/TranscriptDocxWriter.h"
#include "QuillonDesk/Model/TranscriptJSONEncoder.h"
#include "QuillonDesk/Model/TranscriptRTF.h"

namespace quillon {
namespace {

// Puts "Name: " before a segment's text when it has a speaker, and separates segments with one
// blank line, with none after the last. An empty document gives empty text.
QString plainTextExport(const TranscriptDocument &document) {
    QString text;
    for (size_t i = 0; i < document.segments.size(); ++i) {
        const TranscriptSegment &segment = document.segments[i];
        if (i > 0)
            text += QStringLiteral("\n\n");
        if (segment.speaker)
            text += *segment.speaker + QStringLiteral(": ");
        text += segment.text;
    }
    return text;
}

// Numbers the cues from 1 through subripCue and separates them with blank lines.
QString subripExport(const TranscriptDocument &document) {
    QString text;
    for (size_t i = 0; i < document.segments.size(); ++i) {
        if (i > 0)
            text += QStringLiteral("\n\n");
        text += TranscriptDocument::subripCue(static_cast<int>(i), document.segments[i]);
    }
    return text;
}

// The WEBVTT header and a blank line are written even when there are no segments. Times use '.'
// before the milliseconds, so 3.5 s becomes 00:00:03.500. A speaker becomes a "<v Name>" voice tag
// right before the cue text.
QString webvttExport(const TranscriptDocument &document) {
    QString text = QStringLiteral("WEBVTT\n\n");
    for (size_t i = 0; i < document.segments.size(); ++i) {
        const TranscriptSegment &segment = document.segments[i];
        if (i > 0)
            text += QStringLiteral("\n\n");
        text += formatSubtitleTimestamp(QLatin1Char('.'), segment.startTime) + QStringLiteral(" --> ") +
                formatSubtitleTimestamp(QLatin1Char('.'), segment.endTime) + QLatin1Char('\n');
        if (segment.speaker)
            text += QStringLiteral("<v ") + SubtitleText::webvttLabel(*segment.speaker) + QLatin1Char('>');
        text += SubtitleText::webvttText(segment.text);
    }
    return text;
}

} // namespace

// index is zero-based, so the first cue is numbered 1. Times use ',' before the milliseconds, as
// SubRip does; 62.0457 s rounds to 62046 ms and prints as 00:01:02,046. A speaker is written as
// "[Name] " before the text.
QString TranscriptDocument::subripCue(int index, const TranscriptSegment &segment) {
    QString cue = QString::number(index + 1) + QLatin1Char('\n') +
                  formatSubtitleTimestamp(QLatin1Char(','), segment.startTime) + QStringLiteral(" --> ") +
                  formatSubtitleTimestamp(QLatin1Char(','), segment.endTime) + QLatin1Char('\n');
    if (segment.speaker)
        cue += QLatin1Char('[') + SubtitleText::subripLabel(*segment.speaker) + QStringLiteral("] ");
    cue += SubtitleText::subripText(segment.text);
    return cue;
}

// The plain text, SubRip and WebVTT exports are built as QString and encoded to UTF-8 here. RTF,
// Word and JSON come from their own writers already as bytes, and the JSON encoder can throw.
QByteArray TranscriptDocument::exportData(ExportFormat format) const {
    switch (format) {
    case ExportFormat::txt: return plainTextExport(*this).toUtf8();
    case ExportFormat::rtf: return TranscriptRTF::attributedString(*this);
    case ExportFormat::docx: return TranscriptDocxWriter::write(*this);
    case ExportFormat::srt: return subripExport(*this).toUtf8();
    case ExportFormat::vtt: return webvttExport(*this).toUtf8();
    case ExportFormat::json: return makeTranscriptJSONEncoder().encode(*this);
    }
    // Reached only for a value outside the listed formats.
    return {};
}

} // namespace quillon
