/*
 * Builds each kind of proofreading failure with its user-facing text. Only unavailable and
 * unsupportedLanguage also record a detail for callers.
 */
#include "QuillonDesk/AI/ProofreadingError.h"

namespace quillon {

ProofreadingError::ProofreadingError(Code code, const QString &message)
    : std::runtime_error(message.toStdString()), code_(code) {}

// The text comes from message(availability). The availability is stored as well, so callers can
// branch on it instead of parsing text.
ProofreadingError ProofreadingError::unavailable(LocalAIAvailability availability) {
    ProofreadingError error(Code::unavailable, message(availability));
    error.availability_ = availability;
    return error;
}

ProofreadingError ProofreadingError::unsupportedLanguage(const QString &languageName) {
    ProofreadingError error(Code::unsupportedLanguage,
                            QStringLiteral("The system language model does not currently support proofreading in ") +
                                languageName + QStringLiteral("."));
    // The plain language name is kept apart from the sentence so callers can show or compare it.
    error.languageName_ = languageName;
    return error;
}

ProofreadingError ProofreadingError::emptyTranscript() {
    return {Code::emptyTranscript, QStringLiteral("The transcript contains no text to proofread.")};
}

ProofreadingError ProofreadingError::emptyResponse() {
    return {Code::emptyResponse, QStringLiteral("The AI model returned no result. Try again.")};
}

} // namespace quillon
