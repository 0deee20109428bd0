/*
 * Declares the proofreading exception: a code, the std::runtime_error text, and extra details that
 * only their own factories fill.
 */
#pragma once

#include "QuillonDesk/AI/LocalAIAvailability.h"

#include <QString>

#include <stdexcept>

namespace quillon {

/// Why a proofreading review could not produce suggestions. what() is the user-facing text.
class ProofreadingError : public std::runtime_error {
  public:
    enum class Code { unavailable, unsupportedLanguage, emptyTranscript, emptyResponse };

    static ProofreadingError unavailable(LocalAIAvailability availability);
    static ProofreadingError unsupportedLanguage(const QString &languageName);
    static ProofreadingError emptyTranscript();
    static ProofreadingError emptyResponse();

    Code code() const { return code_; }
    LocalAIAvailability availability() const { return availability_; }
    const QString &languageName() const { return languageName_; }

  private:
    // The constructor is private, so every error comes from a factory and its code always matches
    // its text.
    ProofreadingError(Code code, const QString &message);

    Code code_;
    // Defaults to available and only unavailable() sets another value, so it means something only
    // when code() is unavailable.
    LocalAIAvailability availability_ = LocalAIAvailability::available;
    QString languageName_;
};

} // namespace quillon
