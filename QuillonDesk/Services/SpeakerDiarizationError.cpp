/*
 * Exception type that keeps its case, with the runtime_error text taken from the static `message`
 * for that case.
 */
#include "QuillonDesk/Services/SpeakerDiarizationError.h"

namespace quillon {

SpeakerDiarizationError::SpeakerDiarizationError(Case errorCase)
    : std::runtime_error(message(errorCase)), case_(errorCase) {}

const char *SpeakerDiarizationError::message(Case errorCase) {
    switch (errorCase) {
    case Case::modelNotInstalled:
        return "The speaker model has not been downloaded. Open Settings > Models and download Voxtrel first.";
    case Case::invalidModelFolder:
        return "The speaker model folder could not be used. Delete the model and download it again.";
    case Case::noSpeakersDetected:
        return "No clear speaker profiles could be identified in the audio.";
    }
    // Reached only for a value outside the cases the switch lists, since each listed case returns.
    return "";
}

} // namespace quillon
