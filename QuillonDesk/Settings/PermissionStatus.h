#pragma once

#include "QuillonDesk/Services/MicrophoneAuthorization.h"
#include "QuillonDesk/Sheets/TintedLabel.h"
#include "platform/speech/SpeechAuthorization.h"

namespace quillon {

/// A recording permission as the General tab shows it. The microphone and the recognizer each
/// number their states their own way; both map by meaning, so one state reads the same in both rows.
struct PermissionStatus {
    enum class State { notDetermined, authorized, denied, restricted };

    static State of(MicrophoneAuthorization::Status status);
    static State of(platform::speech::SpeechAuthorizationStatus status);
    /// "Not requested", "Allowed", "Denied" or "Restricted", with its symbol and colour.
    static TintedLabel label(State state);
};

} // namespace quillon
