/*
 * Declares the summary error type. Its constructor is private, so instances come only from the
 * static factories. code() tells callers which case occurred, and availability() is meaningful
 * only when the code is unavailable.
 */
#pragma once

#include "QuillonDesk/AI/LocalAIAvailability.h"

#include <QString>

#include <stdexcept>

namespace quillon {

/// Why a summary could not be written. what() is the user-facing text.
class SummaryServiceError : public std::runtime_error {
  public:
    enum class Code { unavailable, unsupportedLanguage, emptyTranscript, emptyResponse };

    static SummaryServiceError unavailable(LocalAIAvailability availability);
    static SummaryServiceError unsupportedLanguage(const QString &languageName);
    static SummaryServiceError emptyTranscript();
    static SummaryServiceError emptyResponse();

    Code code() const { return code_; }
    LocalAIAvailability availability() const { return availability_; }

  private:
    SummaryServiceError(Code code, const QString &message);

    Code code_;
    LocalAIAvailability availability_ = LocalAIAvailability::available;
};

} // namespace quillon
