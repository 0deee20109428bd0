/*
 * Builds the Kokoro error values: each factory pairs a Kind with a payload (the failure detail, or
 * empty) and the full sentence that becomes `what()`. The constructor is private, so these four
 * factories are the only way to make one.
 */
#include "QuillonDesk/Speech/KokoroSpeechError.h"

namespace quillon {

KokoroSpeechError::KokoroSpeechError(Kind kind, const QString &payload, const QString &description)
    : std::runtime_error(description.toStdString()), kind_(kind), payload_(payload) {}

KokoroSpeechError KokoroSpeechError::installFailed(const QString &detail) {
    return {Kind::installFailed, detail, QStringLiteral("Kokoro Swedish could not be installed: ") + detail};
}

KokoroSpeechError KokoroSpeechError::generationFailed(const QString &detail) {
    return {Kind::generationFailed, detail, QStringLiteral("Kokoro Swedish could not create the audio: ") + detail};
}

// Nothing varies here, so the payload is empty and `payload()` returns an empty string.
KokoroSpeechError KokoroSpeechError::notInstalled() {
    return {Kind::notInstalled, {},
            QStringLiteral("Kokoro Swedish has not been downloaded. Download the model in Settings > Models.")};
}

KokoroSpeechError KokoroSpeechError::missingOutput() {
    return {Kind::missingOutput, {}, QStringLiteral("Kokoro finished without creating an audio file.")};
}

} // namespace quillon
