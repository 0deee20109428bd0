#include "QuillonDesk/Views/LiveControlAppearance.h"

namespace quillon {

LiveControlAppearance LiveControlAppearance::of(const AppStatus &status, bool isStartingLive, bool isStoppingLive) {
    LiveControlAppearance appearance;
    appearance.isRecording =
        status.kind == AppStatus::Kind::recording || status.kind == AppStatus::Kind::recordingWithoutPreview;
    appearance.symbol = appearance.isRecording ? QStringLiteral("stop.fill") : QStringLiteral("mic.fill");
    appearance.isEnabled = !isStartingLive && !isStoppingLive;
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
