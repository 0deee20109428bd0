/*
 * Handles a document's media: it relinks a document to a chosen file by copying that file into the
 * library, exports the original audio as M4A, and runs three speech exports through one shared
 * helper. Each job creates a new status owner id and shows a preparing status. The work then runs
 * on a road, or on the caller's thread for speech exports, and the result comes back through
 * onMain. There a cancellation ends as idle and any other error ends as a failed status. If onMain
 * throws CancellationError because the app is quitting, reconnect hands adoptCopy to finishAtQuit,
 * while the exports drop their status.
 */
#include "QuillonDesk/App/MediaRoad.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/ImportRoad.h"
#include "QuillonDesk/App/RoadTask.h"
#include "QuillonDesk/Services/PlaybackService.h"
#include "QuillonDesk/Speech/AudioExportService.h"
#include "QuillonDesk/Speech/KokoroSpeechService.h"
#include "QuillonDesk/Speech/NeuralSpeechService.h"
#include "QuillonDesk/Speech/VoiceSampleLibrary.h"

#include "VentrixCore/Core/Cancellation.h"

#include <QFile>
#include <QFileInfo>

namespace quillon {
namespace {

// Prompt button shared by the three speech exports' save dialogs.
const QString createM4A = QStringLiteral("Create M4A");

// The suggested file name is the document title plus the export's suffix, passed through
// sanitizedFileName; the file type is always m4a.
FileChooser::SaveRequest m4aRequest(const QString &title, const QString &message, const QString &prompt,
                                    const QString &documentTitle, const QString &suffix) {
    return {title, message, prompt, AudioExportService::sanitizedFileName(documentTitle, suffix), QStringLiteral("m4a")};
}

} // namespace

// The dialog runs on the GUI thread and the copy runs on a road. The document switches to the copy
// only after the copy finishes, and only if the document still exists.
void MediaRoad::reconnectMedia(AppModel &model, const QUuid &documentID) {
    const std::optional<QString> chosen = model.fileChooser().chooseFileToOpen(
        {QStringLiteral("Reconnect media file"),
         QStringLiteral("Choose the audio or video file associated with this transcript. Quillon will save its "
                        "own local copy."),
         QStringLiteral("Choose Media File"),
         {QStringLiteral("Audio and video files (*.aac *.aif *.aiff *.caf *.flac *.m4a *.mp3 *.ogg *.opus *.wav "
                         "*.m4v *.mkv *.mov *.mp4 *.webm)")}});
    // A dismissed dialog starts nothing and sets no status.
    if (!chosen)
        return;
    // A status of its own: an import may hold this document's id for its status meanwhile.
    const QUuid owner = QUuid::createUuid();
    // The status is set before the road starts, so it shows at once.
    model.setRoadStatus(owner, AppStatus::preparing(QStringLiteral("Saving a local media copy…")));
    const QString source = *chosen;
    // Read on the GUI thread and captured by value, so the worker never asks the model for it.
    const QString mediaDirectory = model.mediaDirectory();
    // Only the model is captured by reference; everything else is a copy, because reconnectMedia
    // returns before the road runs.
    model.startRoad([&model, documentID, owner, source, mediaDirectory](std::stop_token stop) {
        QString copy;
        // The error is kept rather than rethrown, so that the outcome is reported in one place on
        // the GUI thread.
        std::exception_ptr failure;
        try {
            copy = AppModel::copyMediaIntoLibrary(source, documentID, mediaDirectory, stop);
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            model.onMain([&] {
                if (failure) {
                    // A cancellation, such as cancelAllWork, ends quietly as idle. Other errors
                    // show messageOf's text after the prefix.
                    model.setRoadStatus(owner,
                                        ventrix::isCancellation(failure)
                                            ? AppStatus::idle()
                                            : AppStatus::failed(QStringLiteral("The media file could not be saved: ") +
                                                                ImportRoad::messageOf(failure)));
                    return;
                }
                // Playback loads only when adoptCopy kept the copy. model.document is non-null
                // here, because adoptCopy has just checked it inside the same onMain block.
                if (adoptCopy(model, documentID, copy))
                    model.playbackService().load(documentID, QUrl::fromLocalFile(copy),
                                                 model.document(documentID)->duration);
                model.setRoadStatus(owner, AppStatus::idle());
            });
        } catch (const ventrix::CancellationError &) {
            // Quitting: a copy that finished just now still becomes the document's media, at quit.
            if (!failure)
                model.finishAtQuit([&model, documentID, copy] { adoptCopy(model, documentID, copy); });
        }
    });
}

// Returns false and removes the copy when the document is gone. Otherwise it points sourceURL at
// the copy and deletes the previously owned file, unless that file is the copy itself.
bool MediaRoad::adoptCopy(AppModel &model, const QUuid &documentID, const QString &copy) {
    const TranscriptDocument *document = model.document(documentID);
    if (!document) {
        QFile::remove(copy); // the document was deleted while the copy ran
        return false;
    }
    // The file the library kept for this document until now; the new copy replaces it, and the
    // old one's copy for playback goes with it.
    const TranscriptDocument previous = *document;
    // Playback copies of the old media are dropped before the source changes, so none of them
    // outlives the switch.
    model.playbackService().removeCopies(documentID);
    model.modifyDocument(documentID,
                         [&](TranscriptDocument &changed) { changed.sourceURL = QUrl::fromLocalFile(copy); });
    // Comparing canonical paths keeps the new copy from being deleted when the old URL resolves to
    // the same file. Non-local URLs are never deleted here.
    if (previous.sourceURL && previous.sourceURL->isLocalFile() &&
        QFileInfo(previous.sourceURL->toLocalFile()).canonicalFilePath() != QFileInfo(copy).canonicalFilePath())
        model.deleteOwnedMediaFile(previous);
    return true;
}

void MediaRoad::exportOriginalAudio(AppModel &model) {
    const std::optional<TranscriptDocument> document = model.selectedDocument();
    // Checks that the file exists before the dialog opens, so the user is never asked for a
    // destination that cannot be filled.
    if (!document || !document->sourceURL || !document->sourceURL->isLocalFile() ||
        !QFileInfo::exists(document->sourceURL->toLocalFile())) {
        model.setStatus(AppStatus::failed(QStringLiteral("The associated audio or video file could not be found.")));
        return;
    }
    // The audio service writes one file at a time. The refusal is an alert of its own: the status
    // belongs to the export that runs.
    if (const QString running = model.audioExportService().runningExportText(); !running.isEmpty()) {
        emit model.exportFailed(running);
        return;
    }
    const std::optional<QString> destination = model.fileChooser().chooseFileToSave(m4aRequest(
        QStringLiteral("Export Original Audio"),
        QStringLiteral("The content is exported unchanged as an M4A audio file. For video, the video's audio track "
                       "is exported."),
        QStringLiteral("Export"), document->title, QStringLiteral(" – original.m4a")));
    if (!destination)
        return;
    // Paths are copied out before the road starts, so the worker never reads the document.
    const QString source = document->sourceURL->toLocalFile();
    const QString target = *destination;
    // A road of its own beside an import or a recording, which it never stops; Cancel stops it
    // with every other road. Its status is its own too, while an import of the same document
    // may show and end its own.
    const QUuid owner = QUuid::createUuid();
    model.setRoadStatus(owner, AppStatus::preparing(QStringLiteral("Exporting the original audio as M4A…")));
    model.startRoad([&model, source, target, owner](std::stop_token stop) {
        std::exception_ptr failure;
        try {
            model.audioExportService().exportOriginalAudio(source, target, stop);
        } catch (...) {
            failure = std::current_exception();
        }
        finishExport(model, owner, failure);
    });
}

// Both success and cancellation end as idle; only other errors become a failed status with
// messageOf's text.
void MediaRoad::finishExport(AppModel &model, const QUuid &owner, std::exception_ptr failure) {
    try {
        model.onMain([&] {
            model.setRoadStatus(owner, !failure || ventrix::isCancellation(failure)
                                           ? AppStatus::idle()
                                           : AppStatus::failed(ImportRoad::messageOf(failure)));
        });
    } catch (const ventrix::CancellationError &) {
        // Quitting: nobody is left to tell.
    }
}

// Runs on the caller's thread and uses onMain for the dialog part. It returns true only when speak
// finished without throwing. It returns false for a missing document, empty segments, a busy
// exporter, a dismissed dialog, quitting, cancellation or failure.
bool MediaRoad::exportSpeech(AppModel &model, const QUuid &documentID, const SpeechPanel &panel,
                             const SpeechExport &speak, std::stop_token stop) {
    // Several speech exports of one document may run at once: each shows and ends its own status.
    const QUuid owner = QUuid::createUuid();
    // The document is a snapshot taken on the GUI thread, so edits made while speaking do not
    // reach the exporter.
    struct Prepared {
        TranscriptDocument document;
        QString destination;
    };
    std::optional<Prepared> prepared;
    try {
        prepared = model.onMain([&]() -> std::optional<Prepared> {
            const TranscriptDocument *document = model.document(documentID);
            // With no segments there is nothing to speak, so it returns false without any message.
            if (!document || document->segments.empty())
                return std::nullopt;
            // runningExport is optional. Of the three callers, only the system speech export
            // supplies it, so only that one refuses while another export is running.
            if (panel.runningExport) {
                if (const QString running = panel.runningExport(); !running.isEmpty()) {
                    emit model.exportFailed(running);
                    return std::nullopt;
                }
            }
            const std::optional<QString> destination = model.fileChooser().chooseFileToSave(
                m4aRequest(panel.title, panel.message, createM4A, document->title, panel.nameSuffix));
            if (!destination)
                return std::nullopt;
            // The status is set only once a destination is chosen, so cancelling the dialog leaves
            // no stale status.
            model.setRoadStatus(owner, AppStatus::preparing(panel.status));
            return Prepared{*document, *destination};
        });
    } catch (const ventrix::CancellationError &) {
        // Quitting interrupted the preparation before any work started.
        return false;
    }
    if (!prepared)
        return false;
    std::exception_ptr failure;
    try {
        speak(prepared->document, prepared->destination, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    finishExport(model, owner, failure);
    return !failure;
}

// Thin forwards that keep the model's public interface while MediaRoad does the work.
void AppModel::reconnectMedia(const QUuid &documentID) { MediaRoad::reconnectMedia(*this, documentID); }

void AppModel::exportOriginalAudio() { MediaRoad::exportOriginalAudio(*this); }

bool AppModel::exportSpeechAudio(const QUuid &documentID, const QMap<QString, QString> &voiceIDsBySpeaker, float rate,
                                 std::stop_token stopToken) {
    // The busy check and the export both go through audioExportService, the same service
    // exportOriginalAudio uses, so this export and the original-audio export refuse each other
    // while one is running.
    return MediaRoad::exportSpeech(
        *this, documentID,
        {QStringLiteral("Export Corrected Text as Speech"),
         QStringLiteral("System speech synthesis reads the current corrected transcript using the selected voices."),
         QStringLiteral(" – synthesized speech.m4a"), QStringLiteral("Creating spoken audio from the corrected text…"),
         [this] { return audioExportService().runningExportText(); }},
        [&](const TranscriptDocument &document, const QString &destination, std::stop_token stop) {
            // Capturing by reference is valid because exportSpeech calls speak synchronously
            // before it returns.
            audioExportService().exportSpeech(document, voiceIDsBySpeaker, destination, rate, stop);
        },
        stopToken);
}

bool AppModel::exportNeuralSpeechAudio(const QUuid &documentID, const QMap<QString, QUuid> &sampleIDsBySpeaker,
                                       const QString &languageCode, std::stop_token stopToken) {
    return MediaRoad::exportSpeech(
        *this, documentID,
        {QStringLiteral("Export with Chatterbox V3"),
         QStringLiteral("The corrected text is spoken locally by the neural model. The selected voice sample is used "
                        "for each speaker."),
         QStringLiteral(" – neural voice.m4a"),
         QStringLiteral("Creating natural speech locally with Chatterbox V3…"), {}},
        [&](const TranscriptDocument &document, const QString &destination, std::stop_token stop) {
            // The engine reads voice samples from their files; the library knows where each one is.
            const QMap<QString, QString> samples = onMain([&] {
                // Built on the GUI thread because the voice sample library is read there. A
                // speaker whose sample id has no file is left out of the map.
                QMap<QString, QString> files;
                for (auto it = sampleIDsBySpeaker.constBegin(); it != sampleIDsBySpeaker.constEnd(); ++it) {
                    if (const std::optional<QString> file = voiceSampleLibrary().filePath(it.value()))
                        files.insert(it.key(), *file);
                }
                return files;
            });
            neuralSpeechService().exportSpeech(document, languageCode, samples, destination, stop);
        },
        stopToken);
}

bool AppModel::exportKokoroSpeechAudio(const QUuid &documentID, const QMap<QString, QString> &voiceIDsBySpeaker,
                                       double speed, std::stop_token stopToken) {
    // Voice ids and speed go straight to the Kokoro service; this export has no busy check.
    return MediaRoad::exportSpeech(
        *this, documentID,
        {QStringLiteral("Export with Kokoro Swedish"),
         QStringLiteral("The corrected text is spoken locally using the selected preconfigured Swedish voices."),
         QStringLiteral(" – Swedish neural voice.m4a"), QStringLiteral("Creating Swedish speech locally with Kokoro…"),
         {}},
        [&](const TranscriptDocument &document, const QString &destination, std::stop_token stop) {
            kokoroSpeechService().exportSpeech(document, voiceIDsBySpeaker, speed, destination, stop);
        },
        stopToken);
}

} // namespace quillon
