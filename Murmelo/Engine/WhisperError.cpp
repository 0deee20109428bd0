/*
 * Implements the engine's error type. Construction keeps the case and the message. The description
 * logs the message before returning it. Equality matches the case first, then compares messages
 * after ICU NFC normalization.
 */
#include "Murmelo/Engine/WhisperError.h"

#include "VentrixCore/Core/Logging.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace murmelo {

WhisperError::WhisperError(Case errorCase, std::string message)
    : std::runtime_error(message), case_(errorCase), message_(std::move(message)) {}

std::string WhisperError::errorDescription() const {
    ventrix::Logging::error(message_);
    return message_;
}

namespace {

// Messages compare as text, not bytes: a precomposed letter equals letter plus combining mark.
std::string canonical(const std::string &text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto *nfc = icu::Normalizer2::getNFCInstance(status);
    // When ICU cannot provide or apply the normalizer, the text comes back as given, so equality
    // falls back to comparing exact bytes.
    if (U_FAILURE(status)) return text;
    const auto normalized = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

} // namespace

bool WhisperError::operator==(const WhisperError &other) const {
    // Cases compare first; byte-equal messages skip normalization, which runs only when the raw
    // texts differ.
    return case_ == other.case_ && (message_ == other.message_ || canonical(message_) == canonical(other.message_));
}

} // namespace murmelo
