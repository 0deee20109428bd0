#include "QuillonDesk/App/ImportRoad.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/ImportQueue.h"
#include "QuillonDesk/App/LibraryFiles.h"
#include "QuillonDesk/App/TranscriptHandlers.h"
#include "QuillonDesk/Services/SpeakerDiarizationService.h"
#include "QuillonDesk/Services/SpeechService.h"
#include "QuillonDesk/Services/SpeechServiceError.h"
#include "QuillonDesk/Services/WhisperService.h"

#include "VentrixCore/Core/Cancellation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <atomic>
#include <memory>
#include <optional>

namespace quillon {

namespace {

const QString unexpectedError = QStringLiteral("An unexpected error occurred.");

struct Transcription {
    TranscriptionEngine engine = TranscriptionEngine::apple;
    QString locale;
    std::optional<QString> whisperLanguage;
    /// The Whisper model the document records, and so the one that transcribes.
    QString whisperModel;
};

} // namespace

bool ImportRoad::isMovie(const QString &path) {
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty())
        return false;
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("x.") + suffix);
    return std::any_of(types.begin(), types.end(),
                       [](const QMimeType &type) { return type.name().startsWith(QStringLiteral("video/")); });
}

QString ImportRoad::titleOf(const QString &path) {
    const QFileInfo file(path);
    return file.completeBaseName().isEmpty() ? file.fileName() : file.completeBaseName();
}

QString ImportRoad::messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        const QString text = QString::fromUtf8(failure.what());
        return text.isEmpty() ? unexpectedError : text;
    } catch (...) {
        return unexpectedError;
    }
}

QString ImportRoad::transcriptionFailureText(std::exception_ptr error) {
    if (ventrix::isCancellation(error))
        return QStringLiteral("The transcription was interrupted.");
    return messageOf(error);
}

void ImportRoad::setStatusUnlessCancelled(AppModel &model, const std::stop_token &stop, const QUuid &documentID,
                                          const AppStatus &status) {
    if (!stop.stop_requested())
        model.setRoadStatus(documentID, status);
    else if (status.isIdle() || status.isFailed())
        model.setRoadStatus(documentID, AppStatus::idle()); // its end still lets go of its own status
}

void ImportRoad::endIfDeleted(AppModel &model, const std::stop_token &roadStop, const QUuid &documentID) {
    try {
        model.onMain([&] {
            if (!model.document(documentID))
                setStatusUnlessCancelled(model, roadStop, documentID, AppStatus::idle());
        });
    } catch (const ventrix::CancellationError &) {
        // Quitting: nobody is left to tell.
    }
}

void ImportRoad::reportFailure(AppModel &model, const std::stop_token &stop, const QUuid &documentID,
                               std::exception_ptr error, const QString &prefix) {
    const AppStatus status = ventrix::isCancellation(error) ? AppStatus::idle()
                                                            : AppStatus::failed(prefix + messageOf(error));
    try {
        model.onMain([&] { setStatusUnlessCancelled(model, stop, documentID, status); });
    } catch (const ventrix::CancellationError &) {
        // Quitting: nobody is left to tell.
    }
}

void ImportRoad::reportTranscriptionFailure(AppModel &model, const std::stop_token &stop, const QUuid &documentID,
                                            std::exception_ptr error) {
    try {
        model.onMain([&] {
            setStatusUnlessCancelled(model, stop, documentID, AppStatus::failed(transcriptionFailureText(error)));
        });
    } catch (const ventrix::CancellationError &) {
        // Quitting: nobody is left to tell.
    }
}

void ImportRoad::run(AppModel &model, ImportQueue &files, std::stop_token stop) {
    // However the road ends, files given from then on start an import of their own.
    struct CloseAtEnd {
        ImportQueue &files;
        ~CloseAtEnd() { files.close(); }
    } closeAtEnd{files};
    for (bool startsImport = true; !stop.stop_requested(); startsImport = false) {
        const std::optional<QString> path = files.next();
        if (!path)
            return;
        // Each file has a stop of its own, chained to the road's: deleting the file's document
        // ends that file's import, and the road goes on with the next file.
        std::stop_source fileStop;
        const std::stop_callback roadStopped(stop, [&fileStop] { fileStop.request_stop(); });
        const QUuid documentID = importFile(model, files, *path, startsImport, fileStop);
        files.endFile();
        if (!documentID.isNull())
            endIfDeleted(model, stop, documentID);
    }
}

QString AppModel::copyMediaIntoLibrary(const QString &source, const QUuid &documentID, const QString &mediaDirectory,
                                       std::stop_token stop) {
    if (!QDir().mkpath(mediaDirectory))
        throw std::runtime_error(
            QStringLiteral("The folder %1 could not be created.").arg(mediaDirectory).toStdString());
    QString name = QStringLiteral("Import-") + documentID.toString(QUuid::WithoutBraces).toUpper();
    const QString suffix = QFileInfo(source).suffix();
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    const QString target = QDir(mediaDirectory).filePath(name);
    LibraryFiles::copyIntoPlace(source, target, stop);
    return target;
}

QString ImportRoad::extractAudioTrack(AppModel &model, const QString &video, std::stop_token stop) {
    const QString output =
        LibraryFiles::createPrivateFile(model.paths().temporaryRoot, QStringLiteral("Quillon-"),
                                        QStringLiteral("Quillon-%1.m4a")
                                            .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    try {
        model.services().extractAudio(video, output, stop);
    } catch (...) {
        LibraryFiles::removePrivateFile(output);
        throw;
    }
    return output;
}

void ImportRoad::removeTemporaryAudio(const QString &audio, const QString &mediaCopy) {
    if (!audio.isEmpty() && audio != mediaCopy)
        LibraryFiles::removePrivateFile(audio);
}

QUuid ImportRoad::importFile(AppModel &model, ImportQueue &files, const QString &path, bool startsImport,
                             const std::stop_source &fileStop) {
    const std::stop_token stop = fileStop.get_token();
    const bool movie = isMovie(path);
    QUuid documentID;
    QString mediaDirectory;
    try {
        model.onMain([&] {
            TranscriptDocument document;
            document.title = titleOf(path);
            document.languageCode = model.selectedLanguageCode();
            document.sourceKind = movie ? TranscriptDocument::SourceKind::video : TranscriptDocument::SourceKind::audio;
            TranscriptHandlers::recordEngine(model, document, model.transcriptionEngine());
            documentID = document.id;
            mediaDirectory = model.mediaDirectory();
            // In the same step as the document appears, so that deleting it always stops its file,
            // and so that the file never shows both as waiting and as its document.
            files.beginFile(documentID, fileStop);
            std::vector<TranscriptDocument> documents = model.documents();
            documents.insert(documents.begin(), std::move(document));
            model.setDocuments(std::move(documents));
            emit model.waitingImportsChanged();
            // The file that starts an import is shown. A file that joins it later leaves the user
            // where they are: they may be correcting another transcript by then.
            if (startsImport)
                model.setSelection(documentID);
            setStatusUnlessCancelled(model, stop, documentID,
                                     AppStatus::preparing(QStringLiteral("Saving a local media copy…")));
        });
    } catch (const ventrix::CancellationError &) {
        return {};
    }

    QString mediaCopy;
    try {
        mediaCopy = AppModel::copyMediaIntoLibrary(path, documentID, mediaDirectory, stop);
    } catch (...) {
        reportTranscriptionFailure(model, stop, documentID, std::current_exception());
        return documentID;
    }

    QString audio = mediaCopy;
    Transcription transcription;
    try {
        const bool documentKept = model.onMain([&] {
            const bool found = model.modifyDocument(
                documentID, [&](TranscriptDocument &document) { document.sourceURL = QUrl::fromLocalFile(mediaCopy); });
            if (!found) {
                // Deleted while the copy ran: the copy belongs to nobody, and nothing is left to
                // transcribe or to tell the user about.
                QFile::remove(mediaCopy);
                return false;
            }
            setStatusUnlessCancelled(model, stop, documentID,
                                     AppStatus::preparing(movie ? QStringLiteral("Preparing the video's audio…")
                                                                : QStringLiteral("Reading audio file…")));
            return true;
        });
        if (!documentKept)
            return documentID;
        // Deleting the document removes the media copy the extraction reads: a failure then is the
        // deletion's doing, not one to report.
        std::exception_ptr extractionFailure;
        if (movie) {
            try {
                audio = extractAudioTrack(model, mediaCopy, stop);
            } catch (...) {
                extractionFailure = std::current_exception();
            }
        }
        const bool stillWanted = model.onMain([&] { return model.document(documentID) != nullptr; });
        if (!stillWanted) {
            removeTemporaryAudio(audio, mediaCopy);
            return documentID;
        }
        if (extractionFailure)
            std::rethrow_exception(extractionFailure);
        ventrix::throwIfCancelled(stop);
        model.onMain([&] {
            setStatusUnlessCancelled(model, stop, documentID, AppStatus::transcribing());
            // The engine may have changed while the copy ran: the document names the one used.
            transcription.engine = model.transcriptionEngine();
            transcription.locale = model.selectedLanguageCode();
            if (!model.preferAutomaticLanguage())
                transcription.whisperLanguage = model.selectedLanguageCode();
            // Read in the same step as the document records it, so both name the same model.
            transcription.whisperModel = model.whisperService().selectedModelID();
            model.modifyDocument(documentID, [&](TranscriptDocument &document) {
                TranscriptHandlers::recordEngine(model, document, transcription.engine);
            });
        });
    } catch (...) {
        removeTemporaryAudio(audio, mediaCopy);
        reportTranscriptionFailure(model, stop, documentID, std::current_exception());
        return documentID;
    }

    try {
        if (transcription.engine == TranscriptionEngine::apple) {
            // The last result the recognizer gave is its final one when the call returns.
            auto heardWords = std::make_shared<std::atomic<bool>>(false);
            auto update = TranscriptHandlers::appleFileUpdate(model, documentID, stop, TranscriptHandlers::Road::import);
            model.speechService().transcribeFile(
                audio, transcription.locale, true,
                [update, heardWords](const QList<TranscriptSegment> &segments, double covered, bool isFinal) {
                    heardWords->store(!segments.isEmpty());
                    update(segments, covered, isFinal);
                },
                stop);
            // Silence, an empty file or a track without a voice: an empty transcript would read as
            // one still to come. The document and its media stay, so the user can listen.
            if (!heardWords->load() && model.onMain([&] { return model.document(documentID) != nullptr; }))
                throw SpeechServiceError(SpeechServiceError::Case::noSpeechDetected);
            TranscriptHandlers::identifySpeakers(model, documentID, audio, stop);
        } else {
            model.whisperService().transcribe(audio, transcription.whisperModel, transcription.whisperLanguage,
                                              &model.speakerService(),
                                              TranscriptHandlers::stage(model, documentID, stop),
                                              TranscriptHandlers::whisperUpdate(model, documentID, std::nullopt), stop);
        }
        model.onMain([&] { setStatusUnlessCancelled(model, stop, documentID, AppStatus::idle()); });
    } catch (...) {
        removeTemporaryAudio(audio, mediaCopy);
        reportTranscriptionFailure(model, stop, documentID, std::current_exception());
        return documentID;
    }
    removeTemporaryAudio(audio, mediaCopy);
    return documentID;
}

} // namespace quillon
