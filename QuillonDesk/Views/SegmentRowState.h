#pragma once

#include "QuillonDesk/App/AppStatus.h"
#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace quillon {

/// The texts and rules of one segment row of the transcript list.
struct SegmentRowState {
    /// The segment at the playback position of `document`: `segmentAtTime` of the service's time
    /// when the service holds this document, none otherwise (then no row is highlighted).
    static std::optional<QUuid> currentSegmentID(const TranscriptDocument &document,
                                                 const std::optional<QUuid> &loadedDocumentID, double currentTime);
    /// The text field is locked while the document is being recorded: `liveRecording` is the live
    /// recording's own state (AppModel::liveRecordingStatus) and `liveDocumentID` its document.
    static bool isTextLocked(const AppStatus &liveRecording, const QUuid &liveDocumentID, const QUuid &documentID);

    /// The speaker's name, or "Speaker" for a segment without one.
    static QString badgeName(const std::optional<QString> &speaker);
    /// "Rename <speaker>…", or "Rename speaker…" for a segment without one.
    static QString renameTitle(const std::optional<QString> &speaker);
    /// "Play from mm:ss".
    static QString playToolTip(double startTime);
    /// "Speaker 1" … "Speaker 8": always eight, whatever the document holds.
    static QStringList speakerNumberChoices();
};

} // namespace quillon
