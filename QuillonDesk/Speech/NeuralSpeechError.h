#pragma once

#include <QString>

#include <stdexcept>

namespace quillon {

/// Why the Chatterbox engine could not be installed or could not speak; `what()` is the sentence
/// the user reads.
class NeuralSpeechError : public std::runtime_error {
public:
    enum class Kind { installFailed, generationFailed, unsupportedLanguage, invalidVoiceSample, unsupportedProcessor, notInstalled, missingOutput };

    static NeuralSpeechError installFailed(const QString &detail);
    static NeuralSpeechError generationFailed(const QString &detail);
    static NeuralSpeechError unsupportedLanguage(const QString &languageName);
    static NeuralSpeechError invalidVoiceSample(const QString &speakerName);
    /// The text `install` shows on a processor the engine's builds do not exist for; never thrown.
    static NeuralSpeechError unsupportedProcessor();
    static NeuralSpeechError notInstalled();
    static NeuralSpeechError missingOutput();

    Kind kind() const { return kind_; }
    const QString &payload() const { return payload_; }

private:
    NeuralSpeechError(Kind kind, const QString &payload, const QString &description);

    Kind kind_;
    QString payload_;
};

} // namespace quillon
