#pragma once

#include "QuillonDesk/App/AppPaths.h"
#include "QuillonDesk/App/Clipboard.h"
#include "QuillonDesk/App/FileChooser.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stop_token>

namespace quillon {

class SpeechService;
class WhisperService;
class SpeakerDiarizationService;
class SummaryService;
class PlaybackService;
class AudioExportService;
class NeuralSpeechService;
class KokoroSpeechService;
class VoiceSampleLibrary;
class ProofreadingService;
class LocalLanguageModelService;

/// Everything the application model is built with: its eleven services and the outside interfaces
/// it reaches through them (dialogs, clipboard, folders, the recognizer's languages). The
/// application passes `standard()`; tests pass fakes (subclasses overriding the services' virtual
/// operations) and temporary folders. Shared pointers, so that the bundle can be built where the
/// services' types are only declared; the model holds them for its whole life.
struct AppServices {
    // The services, in the order they are created and documented in AppModel.
    std::shared_ptr<SpeechService> speech;
    std::shared_ptr<WhisperService> whisper;
    std::shared_ptr<SpeakerDiarizationService> speakers;
    std::shared_ptr<SummaryService> summary;
    std::shared_ptr<PlaybackService> playback;
    std::shared_ptr<AudioExportService> audioExport;
    std::shared_ptr<NeuralSpeechService> neuralSpeech;
    std::shared_ptr<KokoroSpeechService> kokoroSpeech;
    std::shared_ptr<VoiceSampleLibrary> voiceSamples;
    std::shared_ptr<ProofreadingService> proofreading;
    std::shared_ptr<LocalLanguageModelService> localLanguageModel;

    std::shared_ptr<FileChooser> fileChooser;
    std::shared_ptr<Clipboard> clipboard;
    AppPaths paths;
    /// The languages the system recognizer supports (in any order) and the user's preferred
    /// languages, most wanted first; the model picks the recognition language from them.
    QStringList supportedLocales;
    QStringList preferredLanguages;

    /// Writes the audio track of a video file as AAC in an M4A file at `output` (which exists,
    /// empty). Throws on failure and `ventrix::CancellationError` when stopped.
    std::function<void(const QString &video, const QString &output, std::stop_token)> extractAudio;

    /// The real services, dialogs, clipboard and folders of a running application, created in
    /// their documented order. Needs a QApplication.
    static AppServices standard();
    /// The application's `extractAudio`: the video's audio track re-encoded through the M4A exporter.
    static void extractAudioTrack(const QString &video, const QString &output, std::stop_token stop);
};

} // namespace quillon
