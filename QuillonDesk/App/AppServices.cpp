/*
 * Assembles the production service bundle. It fills the paths first, then creates each service
 * with std::make_shared in a fixed order. It records the recognizer's languages and the system's
 * preferred UI languages. It points the audio-extraction hook at a static function that re-encodes
 * a video's audio track through the M4A exporter.
 */
#include "QuillonDesk/App/AppServices.h"

#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/AI/ProofreadingService.h"
#include "QuillonDesk/AI/SummaryService.h"
#include "QuillonDesk/App/DialogFileChooser.h"
#include "QuillonDesk/App/SystemClipboard.h"
#include "QuillonDesk/Services/PlaybackService.h"
#include "QuillonDesk/Services/SpeakerDiarizationService.h"
#include "QuillonDesk/Services/SpeechService.h"
#include "QuillonDesk/Services/WhisperService.h"
#include "QuillonDesk/Speech/AudioExportService.h"
#include "QuillonDesk/Speech/KokoroSpeechService.h"
#include "QuillonDesk/Speech/NeuralSpeechService.h"
#include "QuillonDesk/Speech/VoiceSampleLibrary.h"
#include "platform/media/AudioComposition.h"

#include <QFile>
#include <QLocale>

namespace quillon {

AppServices AppServices::standard() {
    AppServices services;
    // Must come first: the playback copies and the language model configuration below both read
    // paths.dataRoot and storePath().
    services.paths = AppPaths::standard();
    services.speech = std::make_shared<SpeechService>();
    services.whisper = std::make_shared<WhisperService>();
    services.speakers = std::make_shared<SpeakerDiarizationService>();
    services.summary = std::make_shared<SummaryService>();
    services.playback = std::make_shared<PlaybackService>(
        PlaybackService::PlayerFactory{},
        PlaybackCopies(PlaybackCopies::folderIn(services.paths.dataRoot), services.paths.storePath()));
    services.audioExport = std::make_shared<AudioExportService>();
    services.neuralSpeech = std::make_shared<NeuralSpeechService>();
    services.kokoroSpeech = std::make_shared<KokoroSpeechService>();
    services.voiceSamples = std::make_shared<VoiceSampleLibrary>();
    services.proofreading = std::make_shared<ProofreadingService>();
    services.localLanguageModel = std::make_shared<LocalLanguageModelService>(
        LocalLanguageModelService::Configuration{QFile::encodeName(services.paths.dataRoot).toStdString()});
    services.fileChooser = std::make_shared<DialogFileChooser>();
    services.clipboard = std::make_shared<SystemClipboard>();
    services.supportedLocales = SpeechService::supportedLocales();
    services.preferredLanguages = QLocale::system().uiLanguages();
    // Tests can replace this hook; standard() always installs the static extractor.
    services.extractAudio = &AppServices::extractAudioTrack;
    return services;
}

void AppServices::extractAudioTrack(const QString &video, const QString &output, std::stop_token stop) {
    // The stop token goes straight to the exporter, which throws when stopped or on failure;
    // nothing here catches, so both reach the caller.
    AudioExportService::exportM4A(platform::media::AudioComposition::ofFile(QFile::encodeName(video).toStdString()),
                                  QFile::encodeName(output).toStdString(), stop);
}

} // namespace quillon
