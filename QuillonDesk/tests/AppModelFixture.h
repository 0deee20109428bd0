#pragma once

#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/AI/ProofreadingService.h"
#include "QuillonDesk/AI/SummaryService.h"
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Services/PlaybackService.h"
#include "QuillonDesk/Services/SpeakerDiarizationService.h"
#include "QuillonDesk/Services/SpeechService.h"
#include "QuillonDesk/Services/WhisperService.h"
#include "QuillonDesk/Speech/AudioExportService.h"
#include "QuillonDesk/Speech/KokoroSpeechService.h"
#include "QuillonDesk/Speech/NeuralSpeechService.h"
#include "QuillonDesk/Speech/VoiceSampleLibrary.h"

#include "VentrixCore/Core/Cancellation.h"
#include "testing/ScriptedSystemLanguageModel.h"
#include "testing/TemporaryDirectory.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace quillon::tests {

/// The system recognizer with scripted file results and a scripted live session. Handlers are
/// called from the calling (worker) thread, as a service that does not hop to the GUI might.
///
/// As in the real service, every file transcription is a call of its own, ended by its road's stop
/// or by `cancelLive` (which ends every running call): an ended call reports nothing more and
/// throws a cancellation, whatever the script does.
class FakeSpeechService : public SpeechService {
public:
    using SpeechService::SpeechService;
    /// Runs inside transcribeFile on the road's thread with the call's own stop token; may call
    /// the handler and throw.
    std::function<void(const QString &path, const UpdateHandler &, std::stop_token)> onTranscribe;
    std::function<void()> onStartLive;
    /// The file stopLive hands over.
    std::optional<QString> recording;
    std::atomic<int> transcribeCalls = 0;
    std::atomic<int> cancelLiveCalls = 0;
    std::atomic<bool> lastPreferOnDevice = false;
    PreviewHandler preview;
    LevelHandler level;
    PreviewFailureHandler previewFailure;

    void transcribeFile(const QString &path, const QString &, bool preferOnDevice, UpdateHandler onUpdate,
                        std::stop_token stop) override {
        ++transcribeCalls;
        lastPreferOnDevice = preferOnDevice;
        auto call = std::make_shared<std::stop_source>();
        std::stop_callback roadStopped(stop, [call] { call->request_stop(); });
        {
            std::lock_guard guard(callsLock);
            runningCalls.push_back(call);
        }
        const std::stop_token ended = call->get_token();
        auto forget = [&] {
            std::lock_guard guard(callsLock);
            std::erase(runningCalls, call);
        };
        try {
            if (onTranscribe)
                onTranscribe(
                    path,
                    [onUpdate, ended](const QList<TranscriptSegment> &segments, double covered, bool isFinal) {
                        if (!ended.stop_requested() && onUpdate)
                            onUpdate(segments, covered, isFinal);
                    },
                    ended);
        } catch (...) {
            forget();
            if (ended.stop_requested())
                throw ventrix::CancellationError();
            throw;
        }
        forget();
        if (ended.stop_requested())
            throw ventrix::CancellationError();
    }
    void startLive(const QString &, PreviewHandler onPreview, LevelHandler onLevel,
                   PreviewFailureHandler onPreviewFailure) override {
        preview = onPreview;
        level = onLevel;
        previewFailure = onPreviewFailure;
        if (onStartLive)
            onStartLive();
    }
    std::optional<LiveRecording> stopLive(bool) override {
        if (auto path = std::exchange(recording, std::nullopt))
            return LiveRecording{*path};
        return std::nullopt;
    }
    void cancelLive() override {
        ++cancelLiveCalls;
        {
            std::lock_guard guard(callsLock);
            for (const auto &call : runningCalls)
                call->request_stop();
        }
        if (recording)
            std::filesystem::remove(std::exchange(recording, std::nullopt)->toStdString());
    }

private:
    std::mutex callsLock;
    std::vector<std::shared_ptr<std::stop_source>> runningCalls;
};

class FakeWhisperService : public WhisperService {
public:
    using WhisperService::WhisperService;
    std::function<void(const QString &, const std::optional<QString> &, const StageHandler &, const UpdateHandler &,
                       std::stop_token)>
        onTranscribe;
    std::atomic<int> calls = 0;
    /// The model the last transcription was asked to use.
    std::optional<QString> lastModelID;
    void transcribe(const QString &audioPath, const QString &modelID, const std::optional<QString> &languageCode,
                    SpeakerDiarizationService *, StageHandler onStage, UpdateHandler onUpdate,
                    std::stop_token stop) override {
        ++calls;
        lastModelID = modelID;
        if (onTranscribe)
            onTranscribe(audioPath, languageCode, onStage, onUpdate, stop);
    }
};

class FakeSpeakerService : public SpeakerDiarizationService {
public:
    using SpeakerDiarizationService::SpeakerDiarizationService;
    std::atomic<int> calls = 0;
    /// Runs first inside identifySpeakers on the road's thread; may throw.
    std::function<void(std::stop_token)> onIdentify;
    QList<TranscriptSegment> identifySpeakers(const QString &, const QList<TranscriptSegment> &segments,
                                              std::stop_token stop) override {
        ++calls;
        if (onIdentify)
            onIdentify(stop);
        QList<TranscriptSegment> labelled = segments;
        for (int index = 0; index < labelled.size(); ++index)
            labelled[index].speaker = QStringLiteral("Speaker %1").arg(index % 2 + 1);
        return labelled;
    }
};

class FakePlaybackService : public PlaybackService {
public:
    using PlaybackService::PlaybackService;
    int pauses = 0;
    int unloads = 0;
    std::optional<QUuid> loaded;
    QUrl loadedURL;
    void pause() override { ++pauses; }
    void unload() override { ++unloads; }
    void load(const QUuid &documentID, const QUrl &mediaURL, double) override {
        loaded = documentID;
        loadedURL = mediaURL;
    }
};

class FakeAudioExportService : public AudioExportService {
public:
    using AudioExportService::AudioExportService;
    std::function<void(const QString &, const QString &, std::stop_token)> onExportOriginal;
    std::function<void(const QString &destination, std::stop_token)> onExportSpeech;
    void exportOriginalAudio(const QString &source, const QString &destination, std::stop_token stop) override {
        if (onExportOriginal)
            onExportOriginal(source, destination, stop);
    }
    void exportSpeech(const TranscriptDocument &, const QMap<QString, QString> &, const QString &destination, float,
                      std::stop_token stop) override {
        if (onExportSpeech)
            onExportSpeech(destination, stop);
    }
    void cancel() override {}
};

/// The downloaded-model service in the test's data folder, counting the cancels it receives.
class CountingLocalLanguageModelService : public LocalLanguageModelService {
public:
    using LocalLanguageModelService::LocalLanguageModelService;
    int cancels = 0;
    void cancel() override {
        ++cancels;
        LocalLanguageModelService::cancel();
    }
};

/// Answers the dialogs from a queue; a missing answer is a cancelled dialog.
class ScriptedFileChooser : public FileChooser {
public:
    std::deque<std::optional<QString>> answers;
    std::vector<OpenRequest> opened;
    std::vector<SaveRequest> saved;
    std::optional<QString> chooseFileToOpen(const OpenRequest &request) override {
        opened.push_back(request);
        return next();
    }
    std::optional<QString> chooseFileToSave(const SaveRequest &request) override {
        saved.push_back(request);
        return next();
    }

private:
    std::optional<QString> next() {
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

class RecordingClipboard : public Clipboard {
public:
    std::optional<QString> text;
    void setText(const QString &value) override { text = value; }
};

/// A model over fake services in a temporary data folder, with its settings in a private file.
class AppModelTest : public ::testing::Test {
protected:
    AppModelTest();
    ~AppModelTest() override;

    /// Builds the model (once the test has prepared the store or settings).
    AppModel &model();
    /// The model gone (pending writes flushed) and built again from what is on disk.
    AppModel &restart();

    /// Lets a fixture replace services before the model is built (the defaults are the fakes above).
    virtual void adjustServices(AppServices &) {}

    QString dataRoot() const;
    std::filesystem::path dataPath(const std::string &relative) const;
    /// A small real WAV file made by the test.
    QString makeAudio(const std::string &name);
    std::vector<TranscriptDocument> storedDocuments() const;
    static TranscriptDocument documentWithSegments(const QString &title, const QStringList &texts);

    testsupport::TemporaryDirectory folder{"quillon-model"};
    std::shared_ptr<FakeSpeechService> speech;
    /// The recognizer the model gets: the fake above unless a test puts the real one here.
    std::shared_ptr<SpeechService> recognizer;
    std::shared_ptr<FakeWhisperService> whisper;
    std::shared_ptr<FakeSpeakerService> speakers;
    std::shared_ptr<FakePlaybackService> playback;
    std::shared_ptr<FakeAudioExportService> audioExport;
    std::shared_ptr<NeuralSpeechService> neuralSpeech;
    std::shared_ptr<KokoroSpeechService> kokoroSpeech;
    std::shared_ptr<VoiceSampleLibrary> voiceSamples;
    /// The system language model behind the real summary and proofreading services.
    std::shared_ptr<testsupport::ScriptedSystemLanguageModel> systemModel;
    std::shared_ptr<SummaryService> summary;
    std::shared_ptr<ProofreadingService> proofreading;
    std::shared_ptr<CountingLocalLanguageModelService> localModel;
    std::shared_ptr<ScriptedFileChooser> chooser;
    std::shared_ptr<RecordingClipboard> clipboard;
    std::function<void(const QString &, const QString &, std::stop_token)> extractAudio;

private:
    std::unique_ptr<AppModel> model_;
};

} // namespace quillon::tests
