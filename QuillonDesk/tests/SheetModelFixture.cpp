#include "SheetModelFixture.h"

#include "VentrixCore/Core/Cancellation.h"

#include <fstream>
#include <thread>

namespace quillon::tests {

SheetModelTest::SheetModelTest() {
    using platform::synth::SpeechVoice;
    synthesis = std::make_shared<FakeSpeechSynthesisBackend>(std::vector<SpeechVoice>{
        FakeSpeechSynthesisBackend::voice("en-voice", "Ava", "en-us"),
        FakeSpeechSynthesisBackend::voice("sv-voice", "Alva", "sv", SpeechVoice::Quality::enhanced),
        FakeSpeechSynthesisBackend::voice("de-voice", "Anna", "de")});
    audio = std::make_shared<RecordingAudioExportService>(synthesis);
    SpeechEngineEnvironment engines = SpeechEngineEnvironment::standard();
    engines.dataFolder = dataRoot();
    engines.temporaryFolder = QString::fromStdString((folder / "tmp").string());
    kokoro = std::make_shared<ScriptedKokoroSpeechService>(engines);
    neural = std::make_shared<ScriptedNeuralSpeechService>(engines);
    audioExport = audio;
    kokoroSpeech = kokoro;
    neuralSpeech = neural;
    scriptedWhisper = std::make_shared<ScriptedWhisperService>(
        WhisperService::Environment{QString::fromStdString(dataPath("WhisperModels").string())});
    scriptedSpeakers = std::make_shared<ScriptedSpeakerService>(SpeakerDiarizationService::Environment{dataRoot()});
    scriptedSpeakers->modelFolder = dataPath("SpeakerModels/voxtrel");
    whisper = scriptedWhisper;
    speakers = scriptedSpeakers;
}

std::vector<std::string> ScriptedWhisperService::fetchAvailableModelNames() {
    waitForGate(releaseDiscovery, {});
    return offered;
}

std::filesystem::path ScriptedWhisperService::downloadModelFolder(const std::string &variant,
                                                                  const std::function<void(double)> &progress,
                                                                  std::stop_token stop) {
    progress(reportedProgress);
    waitForGate(releaseDownloads, stop);
    const std::filesystem::path model = std::filesystem::path(modelsDirectory().toStdString()) / variant;
    std::filesystem::create_directories(model);
    return model;
}

std::optional<std::filesystem::path> ScriptedSpeakerService::downloadSpeakerModels(const voxtrel::PyannoteConfig &,
                                                                                   std::stop_token stop) {
    ++downloads;
    waitForGate(releaseDownload, stop);
    if (!failure.empty())
        throw std::runtime_error(failure);
    std::filesystem::create_directories(modelFolder);
    return modelFolder;
}

LocalAIAvailabilityReader SheetModelTest::availability() const {
    return [model = systemModel] { return currentLocalAIAvailability(*model); };
}

AppModel &SheetModelTest::modelWith(std::vector<TranscriptDocument> documents) {
    AppModel &app = model();
    app.setDocuments(std::move(documents));
    return app;
}

FakeLlamaCli &SheetModelTest::languageModelRuntime() {
    if (!runtime_)
        runtime_ = std::make_unique<FakeLlamaCli>(localModel->runtimeDirectory());
    return *runtime_;
}

LocalLanguageModelDescriptor SheetModelTest::installLanguageModel() {
    languageModelRuntime();
    const LocalLanguageModelDescriptor selected = localModel->selectedModel();
    const auto file = localModel->modelDirectory(selected) / selected.filename.toStdString();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "gguf";
    return selected;
}

TranscriptDocument SheetModelTest::transcript(const QString &languageCode,
                                              const std::vector<std::pair<QString, QString>> &lines) {
    TranscriptDocument document;
    document.title = QStringLiteral("Interview");
    document.languageCode = languageCode;
    double start = 0;
    for (const auto &[speaker, text] : lines) {
        TranscriptSegment segment(start, start + 1, text,
                                  speaker.isEmpty() ? std::nullopt : std::optional<QString>(speaker));
        document.segments.push_back(segment);
        start += 1;
    }
    return document;
}

} // namespace quillon::tests
