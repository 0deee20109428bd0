#include "QuillonDesk/Services/SpeechService.h"

#include "QuillonDesk/Services/RecognitionLanguage.h"
#include "platform/speech/SpeechRecognizer.h"

#include <stdexcept>

namespace quillon {

struct SpeechService::LiveSession {};

SpeechService::SpeechService(Dependencies dependencies, QObject *parent) : QObject(parent), dependencies_(std::move(dependencies)) {}
SpeechService::~SpeechService() = default;

void SpeechService::transcribeFile(const QString &, const QString &, bool, UpdateHandler, std::stop_token) {
    throw std::logic_error("not built yet");
}
bool SpeechService::requestSpeechAuthorization() { return true; }
void SpeechService::startLive(const QString &, PreviewHandler, LevelHandler, PreviewFailureHandler) {
    throw std::logic_error("not built yet");
}
std::optional<QString> SpeechService::stopLive(bool) { return std::nullopt; }
void SpeechService::cancelLive() {}
bool SpeechService::requestMicrophoneAccess() { return true; }
QList<TranscriptSegment> SpeechService::makeSegments(const platform::speech::SpeechTranscription &) { return {}; }
QString SpeechService::languageDisplayName(const QString &localeIdentifier) {
    return RecognitionLanguage::displayName(localeIdentifier);
}
QStringList SpeechService::supportedLocales() { return {}; }
QString SpeechService::liveRecordingFolder() const { return {}; }

} // namespace quillon
