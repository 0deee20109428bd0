#include "QuillonDesk/Speech/AudioExportError.h"

namespace quillon {

AudioExportError::AudioExportError(Kind kind, const QString &payload, const QString &description)
    : std::runtime_error(description.toStdString()), kind_(kind), payload_(payload) {}

AudioExportError AudioExportError::voiceUnavailable(const QString &speakerLabel) {
    return {Kind::voiceUnavailable, speakerLabel,
            QStringLiteral("The voice ") + speakerLabel + QStringLiteral(" is no longer available. Choose another voice.")};
}

AudioExportError AudioExportError::exportFailed(const QString &detail) {
    return {Kind::exportFailed, detail, QStringLiteral("The audio file could not be created: ") + detail};
}

AudioExportError AudioExportError::missingSource() {
    return {Kind::missingSource, {}, QStringLiteral("The associated audio or video file could not be found.")};
}

AudioExportError AudioExportError::emptyTranscript() {
    return {Kind::emptyTranscript, {}, QStringLiteral("The transcript contains no text to speak.")};
}

AudioExportError AudioExportError::noVoices() {
    return {Kind::noVoices, {}, QStringLiteral("No system voices are installed on this computer.")};
}

AudioExportError AudioExportError::synthesisFailed() {
    return {Kind::synthesisFailed, {}, QStringLiteral("System speech synthesis could not create audio from the text.")};
}

AudioExportError AudioExportError::originalAudioRunning() {
    return {Kind::exportRunning, {},
            QStringLiteral("The original audio is still being exported as M4A. Start the next audio export when it "
                           "has finished.")};
}

AudioExportError AudioExportError::speechRunning() {
    return {Kind::exportRunning, {},
            QStringLiteral("The corrected text is still being spoken into an M4A file. Start the next audio export "
                           "when it has finished.")};
}

} // namespace quillon
