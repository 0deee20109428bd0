/*
 * Maps each error case to its user-facing sentence and builds the exception from it, so what()
 * shows that sentence while errorCase() keeps the case for code to test.
 */
#include "QuillonDesk/Services/WhisperServiceError.h"

namespace quillon {

WhisperServiceError::WhisperServiceError(Case errorCase) : std::runtime_error(message(errorCase)), case_(errorCase) {}

const char *WhisperServiceError::message(Case errorCase) {
    switch (errorCase) {
    case Case::modelNotInstalled:
        return "The selected Whisper model has not been downloaded. Open Settings > Models and download it first.";
    case Case::noSpeechDetected:
        return "Whisper did not detect any clear speech in the material.";
    case Case::invalidModelFolder:
        return "The model folder could not be used. Delete the model and download it again.";
    }
    return "";
}

} // namespace quillon
