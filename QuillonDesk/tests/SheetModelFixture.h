#pragma once

#include "AppModelFixture.h"
#include "EventLoopWaiting.h"
#include "FakeLlamaCli.h"
#include "FakeSpeechSynthesis.h"
#include "GateWaiting.h"

#include "QuillonDesk/AI/LocalAIAvailability.h"
#include "QuillonDesk/Sheets/AIEngineStatus.h"

#include <QMap>
#include <QMetaObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace quillon::tests {

/// A neural speech engine whose observable state the test sets, whose installed test it answers,
/// and whose installations and exports it records. While `releaseExport` is unset, an export
/// speaks (generating, as the real engine shows it) until it is set or the export is stopped.
template <typename Engine> class ScriptedSpeechEngine : public Engine {
public:
    using Engine::Engine;
    using Engine::setIsGenerating;
    using Engine::setIsInstalling;
    using Engine::setLastError;
    using Engine::setProgress;
    using Engine::setStage;

    bool installed = false;
    std::atomic<int> installs = 0;
    int cancels = 0;
    std::atomic<bool> releaseExport = true;

    bool isInstalled() const override { return installed; }
    void install(std::stop_token) override { ++installs; }
    void cancel() override {
        ++cancels;
        setIsInstalling(false);
        setIsGenerating(false);
    }

protected:
    /// Called on the export's road: generating from start to end, as the real engine reports it
    /// on the GUI thread; throws the cancellation when stopped.
    void speak(std::stop_token stop) {
        const auto generating = [this](bool value) {
            QMetaObject::invokeMethod(this, [this, value] { setIsGenerating(value); }, Qt::QueuedConnection);
        };
        generating(true);
        try {
            waitForGate(releaseExport, stop);
        } catch (...) {
            generating(false);
            throw;
        }
        generating(false);
    }
};

class ScriptedKokoroSpeechService : public ScriptedSpeechEngine<KokoroSpeechService> {
public:
    using ScriptedSpeechEngine::ScriptedSpeechEngine;
    std::optional<QMap<QString, QString>> exportedVoices;
    double exportedSpeed = 0;
    void exportSpeech(const TranscriptDocument &, const QMap<QString, QString> &voices, double speed, const QString &,
                      std::stop_token stop) override {
        exportedVoices = voices;
        exportedSpeed = speed;
        speak(stop);
    }
};

class ScriptedNeuralSpeechService : public ScriptedSpeechEngine<NeuralSpeechService> {
public:
    using ScriptedSpeechEngine::ScriptedSpeechEngine;
    std::optional<QMap<QString, QString>> exportedSamples;
    QString exportedLanguage;
    void exportSpeech(const TranscriptDocument &, const QString &language, const QMap<QString, QString> &samples,
                      const QString &, std::stop_token stop) override {
        exportedSamples = samples;
        exportedLanguage = language;
        speak(stop);
    }
};

/// The real audio export service over a fake synthesizer (voices set by the test, each utterance a
/// short tone): both exports write their M4A files and show `isExporting` and `progress` as the
/// service does. Exports, previews, preview stops and cancels are recorded; previews are not played.
class RecordingAudioExportService : public FakeAudioExportService {
public:
    explicit RecordingAudioExportService(std::shared_ptr<FakeSpeechSynthesisBackend> synthesis)
        : FakeAudioExportService(synthesis) {}
    void exportOriginalAudio(const QString &source, const QString &destination, std::stop_token stop) override {
        AudioExportService::exportOriginalAudio(source, destination, stop);
    }
    std::optional<QMap<QString, QString>> exportedVoices;
    float exportedRate = 0;
    std::vector<std::pair<QString, QString>> previews;
    int cancels = 0;
    void exportSpeech(const TranscriptDocument &document, const QMap<QString, QString> &voices,
                      const QString &destination, float rate, std::stop_token stop) override {
        exportedVoices = voices;
        exportedRate = rate;
        AudioExportService::exportSpeech(document, voices, destination, rate, stop);
    }
    void previewVoice(const QString &voiceID, const QString &text) override { previews.emplace_back(voiceID, text); }
    int previewStops = 0;
    void stopPreview() override {
        ++previewStops;
        AudioExportService::stopPreview();
    }
    void cancel() override {
        ++cancels;
        AudioExportService::cancel();
    }
};

/// The Whisper service with a scripted model repository: the names it offers, and downloads that
/// report `progress` and then wait for `releaseDownloads` before they leave a model folder.
class ScriptedWhisperService : public FakeWhisperService {
public:
    using FakeWhisperService::FakeWhisperService;
    std::vector<std::string> offered;
    std::atomic<bool> releaseDiscovery = true;
    std::atomic<bool> releaseDownloads = true;
    std::atomic<double> reportedProgress = 0.5;

protected:
    std::vector<std::string> fetchAvailableModelNames() override;
    std::filesystem::path downloadModelFolder(const std::string &variant, const std::function<void(double)> &progress,
                                              std::stop_token stop) override;
};

/// The speaker service with a scripted model download: it waits for `releaseDownload`, then
/// leaves `modelFolder`, or fails with `failure` when one is set.
class ScriptedSpeakerService : public FakeSpeakerService {
public:
    using FakeSpeakerService::FakeSpeakerService;
    std::atomic<bool> releaseDownload = true;
    std::string failure;
    /// Where the "downloaded" models are left.
    std::filesystem::path modelFolder;
    std::atomic<int> downloads = 0;

protected:
    std::optional<std::filesystem::path> downloadSpeakerModels(const voxtrel::PyannoteConfig &config,
                                                               std::stop_token stop) override;
};

/// The application model of AppModelTest with the speech services above, ready for the sheets'
/// and the settings' view models: documents in place, engines that can be declared installed, a
/// downloaded language model that can be put on disk.
class SheetModelTest : public AppModelTest {
protected:
    SheetModelTest();

    /// The system language model's availability as the sheets read it.
    LocalAIAvailabilityReader availability() const;
    /// Puts the documents into the model (and builds it); returns it.
    AppModel &modelWith(std::vector<TranscriptDocument> documents);
    /// The selected language model, downloaded and ready, with a fake runtime.
    LocalLanguageModelDescriptor installLanguageModel();
    FakeLlamaCli &languageModelRuntime();
    /// A document in `languageCode` with one segment per (speaker, text); an empty speaker leaves
    /// the segment without one.
    static TranscriptDocument transcript(const QString &languageCode,
                                         const std::vector<std::pair<QString, QString>> &lines);

    std::shared_ptr<FakeSpeechSynthesisBackend> synthesis;
    std::shared_ptr<RecordingAudioExportService> audio;
    std::shared_ptr<ScriptedKokoroSpeechService> kokoro;
    std::shared_ptr<ScriptedNeuralSpeechService> neural;
    std::shared_ptr<ScriptedWhisperService> scriptedWhisper;
    std::shared_ptr<ScriptedSpeakerService> scriptedSpeakers;

private:
    std::unique_ptr<FakeLlamaCli> runtime_;
};

} // namespace quillon::tests
