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

    /// Starting wins over stopping, stopping over recording; the badge follows the status alone.
    static LiveControlAppearance of(const AppStatus &status, bool isStartingLive, bool isStoppingLive);
};

} // namespace quillon
