/*
 * Builds SummaryServiceError values, each carrying its code and a user-facing message. Only
 * unavailable also records an availability; the others keep the default "available".
 */
#include "QuillonDesk/AI/SummaryServiceError.h"

namespace quillon {

SummaryServiceError::SummaryServiceError(Code code, const QString &message)
    : std::runtime_error(message.toStdString()), code_(code) {}

SummaryServiceError SummaryServiceError::unavailable(LocalAIAvailability availability) {
    SummaryServiceError error(Code::unavailable, message(availability));
    error.availability_ = availability;
    return error;
}

SummaryServiceError SummaryServiceError::unsupportedLanguage(const QString &languageName) {
    // The language name is inserted into the message exactly as the caller gives it.
    return {Code::unsupportedLanguage,
            QStringLiteral("The local AI model does not currently support ") + languageName + QStringLiteral(".")};
}

SummaryServiceError SummaryServiceError::emptyTranscript() {
    return {Code::emptyTranscript, QStringLiteral("The transcript contains no text to summarize.")};
}

SummaryServiceError SummaryServiceError::emptyResponse() {
    return {Code::emptyResponse, QStringLiteral("The local AI model did not create a summary. Try again.")};
}

} // namespace quillon
