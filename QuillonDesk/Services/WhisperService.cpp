#include "QuillonDesk/Services/WhisperService.h"

#include "Murmelo/Engine/Murmelo.h"

#include <QSettings>

#include <stdexcept>

namespace quillon {

struct WhisperService::Run {};

WhisperService::WhisperService(Environment environment, QObject *parent) : QObject(parent), environment_(std::move(environment)) {}
WhisperService::~WhisperService() = default;
const QList<WhisperModelDescriptor> &WhisperService::modelCatalog() {
    static const QList<WhisperModelDescriptor> catalog;
    return catalog;
}
WhisperService::ModelPaths WhisperService::installedModels() const { return {}; }
QString WhisperService::selectedModelID() const { return {}; }
void WhisperService::setSelectedModelID(const QString &) {}
QList<WhisperModelDescriptor> WhisperService::availableModels() const { return {}; }
std::shared_ptr<murmelo::Murmelo> WhisperService::activePipeline() const { return nullptr; }
void WhisperService::refreshAvailableModels(std::stop_token) {}
void WhisperService::downloadModel(const WhisperModelDescriptor &, std::stop_token) {}
void WhisperService::deleteModel(const WhisperModelDescriptor &) { throw std::logic_error("not built yet"); }
void WhisperService::transcribe(const QString &, const std::optional<QString> &, SpeakerDiarizationService *, StageHandler,
                                UpdateHandler, std::stop_token) {
    throw std::logic_error("not built yet");
}
void WhisperService::cancel() {}
std::optional<TranscriptSegment> WhisperService::makeSegment(const murmelo::TranscriptionSegment &) { return std::nullopt; }
QString WhisperService::cleanText(const QString &text) { return text; }
murmelo::DecodingOptions WhisperService::decodingOptions(const std::optional<QString> &) { return {}; }
murmelo::MurmeloConfig WhisperService::engineConfig(const std::string &, const std::filesystem::path &) { return {}; }
std::vector<std::string> WhisperService::fetchAvailableModelNames() { return {}; }
std::filesystem::path WhisperService::downloadModelFolder(const std::string &, const std::function<void(double)> &, std::stop_token) {
    throw std::logic_error("not built yet");
}
std::shared_ptr<murmelo::Murmelo> WhisperService::makeEngine(const murmelo::MurmeloConfig &) { throw std::logic_error("not built yet"); }

} // namespace quillon
