#include "QuillonDesk/Speech/AudioExportService.h"

#include "QuillonDesk/Speech/SpeechUtteranceFileWriter.h"
#include "QuillonDesk/Speech/VoicePreviewOutput.h"
#include "platform/media/AssetExporter.h"
#include "platform/synth/SpeechSynthesisBackend.h"

#include <stdexcept>

namespace quillon {

AudioExportService::AudioExportService(std::shared_ptr<platform::synth::SpeechSynthesisBackend> synthesis,
                                       std::unique_ptr<VoicePreviewOutput> previewOutput, QObject *parent)
    : QObject(parent), synthesis_(std::move(synthesis)), previewOutput_(std::move(previewOutput)) {}

AudioExportService::~AudioExportService() = default;

void AudioExportService::exportOriginalAudio(const QString &, const QString &, std::stop_token) {
    throw std::logic_error("not built yet");
}

void AudioExportService::cancel() {}

platform::media::AudioComposition AudioExportService::combineAudioFiles(const std::vector<std::filesystem::path> &, int,
                                                                       std::stop_token) {
    throw std::logic_error("not built yet");
}

void AudioExportService::exportM4A(const platform::media::AudioComposition &, const std::filesystem::path &, std::stop_token,
                                   const std::function<void(std::shared_ptr<platform::media::AssetExporter>)> &) {
    throw std::logic_error("not built yet");
}

std::vector<SpeechVoiceOption> AudioExportService::voiceOptions(const QString &) const { return {}; }

QMap<QString, QString> AudioExportService::defaultVoiceAssignments(const TranscriptDocument &) const { return {}; }

void AudioExportService::previewVoice(const QString &, const QString &) {}

void AudioExportService::exportSpeech(const TranscriptDocument &, const QMap<QString, QString> &, const QString &, float,
                                      std::stop_token) {
    throw std::logic_error("not built yet");
}

} // namespace quillon
