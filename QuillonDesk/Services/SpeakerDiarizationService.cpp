#include "QuillonDesk/Services/SpeakerDiarizationService.h"

#include "diarization/PyannoteConfig.h"
#include "diarization/PyannoteDiarizationOptions.h"
#include "diarization/Voxtrel.h"

#include <QSettings>

#include <stdexcept>

namespace quillon {

struct SpeakerDiarizationService::Run {};

SpeakerDiarizationService::SpeakerDiarizationService(Environment environment, QObject *parent)
    : QObject(parent), environment_(std::move(environment)) {}
SpeakerDiarizationService::~SpeakerDiarizationService() = default;
bool SpeakerDiarizationService::isEnabled() const { return false; }
void SpeakerDiarizationService::setIsEnabled(bool) {}
std::optional<int> SpeakerDiarizationService::expectedSpeakerCount() const { return std::nullopt; }
void SpeakerDiarizationService::setExpectedSpeakerCount(std::optional<int>) {}
std::optional<QString> SpeakerDiarizationService::modelPath() const { return std::nullopt; }
std::shared_ptr<voxtrel::Voxtrel> SpeakerDiarizationService::activeVoxtrel() const { return nullptr; }
void SpeakerDiarizationService::downloadModel(std::stop_token) {}
void SpeakerDiarizationService::deleteModel() { throw std::logic_error("not built yet"); }
void SpeakerDiarizationService::cancel() {}
QList<TranscriptSegment> SpeakerDiarizationService::identifySpeakers(const QString &, const QList<TranscriptSegment> &,
                                                                     std::stop_token) {
    throw std::logic_error("not built yet");
}
voxtrel::PyannoteConfig SpeakerDiarizationService::downloadConfig(const QString &, const std::string &) {
    throw std::logic_error("not built yet");
}
voxtrel::PyannoteConfig SpeakerDiarizationService::analysisConfig(const QString &, const std::string &) {
    throw std::logic_error("not built yet");
}
voxtrel::PyannoteDiarizationOptions SpeakerDiarizationService::diarizationOptions(std::optional<int>) { return {}; }
std::optional<std::filesystem::path> SpeakerDiarizationService::downloadSpeakerModels(const voxtrel::PyannoteConfig &,
                                                                                      std::stop_token) {
    throw std::logic_error("not built yet");
}
std::shared_ptr<voxtrel::Voxtrel> SpeakerDiarizationService::makeEngine(const voxtrel::PyannoteConfig &, std::stop_token) {
    throw std::logic_error("not built yet");
}
std::vector<float> SpeakerDiarizationService::loadAudio(const QString &) { throw std::logic_error("not built yet"); }

} // namespace quillon
