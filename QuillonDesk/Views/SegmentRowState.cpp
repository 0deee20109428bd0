/*
 * Static helpers that turn a document, the playback state and the live recording's status into
 * what one segment row shows: which segment is current, whether its text is locked, and the badge,
 * rename, tooltip and speaker-number texts. None of them keeps state, so a row can call them on
 * every bind or tick.
 */
#include "QuillonDesk/Views/SegmentRowState.h"

#include "QuillonDesk/Model/Timestamps.h"

namespace quillon {

std::optional<QUuid> SegmentRowState::currentSegmentID(const TranscriptDocument &document,
                                                       const std::optional<QUuid> &loadedDocumentID,
                                                       double currentTime) {
    // When nothing is loaded the empty optional never equals the ID, so no row is current.
    if (loadedDocumentID != document.id)
        return std::nullopt;
    if (const auto segment = document.segmentAtTime(currentTime))
        return segment->id;
    return std::nullopt;
}

bool SegmentRowState::isTextLocked(const AppStatus &liveRecording, const QUuid &liveDocumentID,
                                   const QUuid &documentID) {
    const bool recording = liveRecording.kind == AppStatus::Kind::recording ||
                           liveRecording.kind == AppStatus::Kind::recordingWithoutPreview;
    // The null check keeps a row with no document from matching a null live document ID while
    // recording.
    return recording && !documentID.isNull() && liveDocumentID == documentID;
}

QString SegmentRowState::badgeName(const std::optional<QString> &speaker) {
    return speaker.value_or(QStringLiteral("Speaker"));
}

QString SegmentRowState::renameTitle(const std::optional<QString> &speaker) {
    return QStringLiteral("Rename ") + speaker.value_or(QStringLiteral("speaker")) + QStringLiteral("…");
}

QString SegmentRowState::playToolTip(double startTime) {
    return QStringLiteral("Play from ") + formatTimestamp(startTime);
}

QStringList SegmentRowState::speakerNumberChoices() {
    QStringList choices;
    for (int number = 1; number <= 8; ++number)
        choices << QStringLiteral("Speaker %1").arg(number);
    return choices;
}

} // namespace quillon
