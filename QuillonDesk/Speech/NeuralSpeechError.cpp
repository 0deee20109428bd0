/*
 * Builds the Chatterbox error values: each factory pairs a Kind with a payload and the full
 * sentence that becomes `what()`. The private constructor leaves these factories as the only way
 * to make one. Payloads are the failure detail, the language name or the speaker name, or empty
 * where the sentence is fixed.
 */
#include "QuillonDesk/Speech/NeuralSpeechError.h"

namespace quillon {

NeuralSpeechError::NeuralSpeechError(Kind kind, const QString &payload, const QString &description)
    : std::runtime_error(description.toStdString()), kind_(kind), payload_(payload) {}

NeuralSpeechError NeuralSpeechError::installFailed(const QString &detail) {
    return {Kind::installFailed, detail, QStringLiteral("The neural voice model could not be installed: ") + detail};
}

NeuralSpeechError NeuralSpeechError::generationFailed(const QString &detail) {
    return {Kind::generationFailed, detail, QStringLiteral("Chatterbox could not create the audio: ") + detail};
}

// The payload is the language name itself, so callers can read which language was refused without
// parsing the message.
NeuralSpeechError NeuralSpeechError::unsupportedLanguage(const QString &languageName) {
    return {Kind::unsupportedLanguage, languageName,
            QStringLiteral("Chatterbox V3 does not support ") + languageName +
                QStringLiteral(". Choose a system voice for this transcript.")};
}

// The speaker's name is kept as payload and set into the sentence, so the user knows whose clip to
// replace.
NeuralSpeechError NeuralSpeechError::invalidVoiceSample(const QString &speakerName) {
    return {Kind::invalidVoiceSample, speakerName,
            QStringLiteral("The voice sample for ") + speakerName + QStringLiteral(" could not be read. Try another audio clip.")};
}

NeuralSpeechError NeuralSpeechError::unsupportedProcessor() {
    return {Kind::unsupportedProcessor, {},
            QStringLiteral("Chatterbox V3 requires Linux on x86-64 or 64-bit ARM. System voices are still available.")};
}

NeuralSpeechError NeuralSpeechError::notInstalled() {
    return {Kind::notInstalled, {},
            QStringLiteral("Chatterbox V3 has not been downloaded. Download the model in Settings > Models.")};
}

// Fixed sentence with an empty payload, as for notInstalled and unsupportedProcessor.
NeuralSpeechError NeuralSpeechError::missingOutput() {
    return {Kind::missingOutput, {}, QStringLiteral("The neural voice model finished without creating an audio file.")};
}

} // namespace quillon
