#pragma once

#include <stdexcept>

namespace quillon {

/// The failures of the Whisper model library and transcription; `what()` is the case's sentence.
class WhisperServiceError : public std::runtime_error {
public:
    enum class Case { modelNotInstalled, noSpeechDetected, invalidModelFolder };

    explicit WhisperServiceError(Case errorCase);

    Case errorCase() const noexcept { return case_; }
    static const char *message(Case errorCase);

private:
    Case case_;
};

} // namespace quillon
