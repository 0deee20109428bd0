/*
 * Turns the live recording's status and the starting and stopping flags into the live control's
 * title, subtitle, symbol and enabled state.
 */
#include "QuillonDesk/Views/LiveControlAppearance.h"

namespace quillon {

LiveControlAppearance LiveControlAppearance::of(const AppStatus &liveRecording, bool isStartingLive,
                                                bool isStoppingLive) {
    LiveControlAppearance appearance;
    // Only the two recording kinds count as recording, so preparing or transcribing still shows
    // "mic.fill".
    appearance.isRecording = liveRecording.kind == AppStatus::Kind::recording ||
                             liveRecording.kind == AppStatus::Kind::recordingWithoutPreview;
    appearance.symbol = appearance.isRecording ? QStringLiteral("stop.fill") : QStringLiteral("mic.fill");
    appearance.isEnabled = !isStartingLive && !isStoppingLive;
    // Example: both flags set during a recording give "Starting live…" with "stop.fill", disabled.
    // The symbol follows only the status, and the title follows the first flag checked.
    if (isStartingLive) {
        appearance.title = QStringLiteral("Starting live…");
        appearance.subtitle = QStringLiteral("Checking permissions");
    } else if (isStoppingLive) {
        appearance.title = QStringLiteral("Finishing live…");
        appearance.subtitle = QStringLiteral("Saving and post-processing");
    } else if (appearance.isRecording) {
        appearance.title = QStringLiteral("Stop Live");
        appearance.subtitle = QStringLiteral("Listening through the microphone");
    } else {
        appearance.title = QStringLiteral("Transcribe Live");
        appearance.subtitle = QStringLiteral("From your microphone");
    }
    return appearance;
}

} // namespace quillon
