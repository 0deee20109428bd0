#include "QuillonDesk/Speech/KokoroSpeechService.h"

#include "QuillonDesk/Speech/KokoroSpeechError.h"
#include "QuillonDesk/Speech/KokoroVoiceOption.h"

#include <stdexcept>

namespace quillon {

namespace {

SpeechEngineService::Profile kokoroProfile() { return {}; }

} // namespace

KokoroSpeechService::KokoroSpeechService(SpeechEngineEnvironment environment, QObject *parent)
    : SpeechEngineService(kokoroProfile(), std::move(environment), parent) {}

void KokoroSpeechService::exportSpeech(const TranscriptDocument &, const QMap<QString, QString> &, double, const QString &,
                                       std::stop_token) {
    throw std::logic_error("not built yet");
}

QMap<QString, QString> KokoroSpeechService::defaultVoiceAssignments(const QStringList &speakers) {
    QMap<QString, QString> assignments;
    const auto &voices = KokoroVoiceOption::all();
    for (qsizetype index = 0; index < speakers.size(); ++index) {
        assignments.insert(speakers[index], voices[std::size_t(index) % voices.size()].id);
    }
    return assignments;
}

QString KokoroSpeechService::scriptText() { return {}; }
QString KokoroSpeechService::packageRequirement() const { return QStringLiteral("kokoro-sv==0.1.0"); }
std::exception_ptr KokoroSpeechService::installFailure(const QString &detail) const {
    return std::make_exception_ptr(KokoroSpeechError::installFailed(detail));
}
std::exception_ptr KokoroSpeechService::notInstalledError() const {
    return std::make_exception_ptr(KokoroSpeechError::notInstalled());
}
QString KokoroSpeechService::unsupportedProcessorText() const {
    return QStringLiteral("Kokoro Swedish requires Linux on x86-64 or 64-bit ARM.");
}
SpeechEngineService::FailureMaker KokoroSpeechService::installRunFailure(const QString &) const { return {}; }

} // namespace quillon
