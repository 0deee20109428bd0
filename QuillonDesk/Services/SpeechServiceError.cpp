#include "QuillonDesk/Services/SpeechServiceError.h"

namespace quillon {

SpeechServiceError::SpeechServiceError(Case errorCase) : std::runtime_error(message(errorCase)), case_(errorCase) {}

const char *SpeechServiceError::message(Case errorCase) {
    // The permission texts name no settings pane: Linux asks no such permission. The device text
    // sends the user to the desktop's own sound settings.
    switch (errorCase) {
    case Case::speechPermissionDenied:
        return "Allow Speech Recognition in your system's privacy settings.";
    case Case::microphonePermissionDenied:
        return "Allow microphone access in your system's privacy settings.";
    case Case::microphoneUnavailable:
        return "No working microphone was found. Check the input device in your sound settings.";
    case Case::recognizerUnavailable:
        return "Speech recognition is currently unavailable for the selected language.";
    case Case::audioExtractionFailed:
        return "The audio track could not be read from the video.";
    case Case::noSpeechDetected:
        return "No clear speech was detected in the material.";
    }
    return "";
}

} // namespace quillon
