#pragma once

#include <stdexcept>

namespace quillon {

/// The failures of the speaker service; `what()` is the case's sentence.
class SpeakerDiarizationError : public std::runtime_error {
public:
    enum class Case { modelNotInstalled, invalidModelFolder, noSpeakersDetected };

    explicit SpeakerDiarizationError(Case errorCase);

    Case errorCase() const noexcept { return case_; }
    static const char *message(Case errorCase);

private:
    Case case_;
};

} // namespace quillon
