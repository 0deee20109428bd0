#pragma once

#include "QuillonDesk/App/AppStatus.h"

#include <QString>

namespace quillon {

/// What the live control at the foot of the sidebar shows for the model's live state.
struct LiveControlAppearance {
    QString title;
    QString subtitle;
    /// Red "stop.fill" badge while recording, else the accent badge with "mic.fill".
    bool isRecording = false;
    QString symbol;
    /// Refused while a start or a stop runs.
    bool isEnabled = true;

    /// `liveRecording` is the live recording's own state (AppModel::liveRecordingStatus), never the
    /// shared status. Starting wins over stopping, stopping over recording; the badge follows
    /// whether a recording runs alone.
    static LiveControlAppearance of(const AppStatus &liveRecording, bool isStartingLive, bool isStoppingLive);
};

} // namespace quillon
