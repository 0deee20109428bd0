#include "QuillonDesk/Speech/NeuralSpeechService.h"

#include "QuillonDesk/Speech/NeuralSpeechError.h"

#include <stdexcept>

namespace quillon {

namespace {

SpeechEngineService::Profile chatterboxProfile() { return {}; }

} // namespace

NeuralSpeechService::NeuralSpeechService(SpeechEngineEnvironment environment, QObject *parent)
    : SpeechEngineService(chatterboxProfile(), std::move(environment), parent) {}

void NeuralSpeechService::exportSpeech(const TranscriptDocument &, const QString &, const QMap<QString, QString> &,
                                       const QString &, std::stop_token) {
    throw std::logic_error("not built yet");
}

const QSet<QString> &NeuralSpeechService::supportedLanguageCodes() {
    static const QSet<QString> codes{"ar", "da", "de", "el", "en", "es", "fi", "fr", "he", "hi", "it", "ja",
                                     "ko", "ms", "nl", "no", "pl", "pt", "ru", "sv", "sw", "tr", "zh"};
    return codes;
}

QString NeuralSpeechService::languageCode(const QString &identifier) { return identifier; }
void NeuralSpeechService::copyVoiceSample(const QString &, const QString &) { throw std::logic_error("not built yet"); }
QString NeuralSpeechService::scriptText() { return {}; }
QString NeuralSpeechService::packageRequirement() const { return {}; }
std::exception_ptr NeuralSpeechService::installFailure(const QString &detail) const {
    return std::make_exception_ptr(NeuralSpeechError::installFailed(detail));
}
std::exception_ptr NeuralSpeechService::notInstalledError() const {
    return std::make_exception_ptr(NeuralSpeechError::notInstalled());
}
QString NeuralSpeechService::unsupportedProcessorText() const { return NeuralSpeechError::unsupportedProcessor().what(); }
SpeechEngineService::FailureMaker NeuralSpeechService::installRunFailure(const QString &) const { return {}; }

} // namespace quillon
