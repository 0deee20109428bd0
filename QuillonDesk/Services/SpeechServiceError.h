#pragma once

#include <stdexcept>

namespace quillon {

/// The failures of the system recognizer service. Each case carries one fixed sentence, which is
/// what `what()` returns; the main window shows it as it stands and offers the matching settings
/// when the text names the microphone or speech recognition.
class SpeechServiceError : public std::runtime_error {
public:
    enum class Case {
        speechPermissionDenied,
        microphonePermissionDenied,
        microphoneUnavailable,
        recognizerUnavailable,
        audioExtractionFailed,
        noSpeechDetected,
    };

    explicit SpeechServiceError(Case errorCase);

    Case errorCase() const noexcept { return case_; }
    static const char *message(Case errorCase);

private:
    Case case_;
};

} // namespace quillon
