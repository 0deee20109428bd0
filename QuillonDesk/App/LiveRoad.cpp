#include "QuillonDesk/App/LiveRoad.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/ImportRoad.h"
#include "QuillonDesk/App/LibraryFiles.h"
#include "QuillonDesk/App/MediaRoad.h"
#include "QuillonDesk/App/RoadTask.h"
#include "QuillonDesk/App/TranscriptHandlers.h"
#include "QuillonDesk/Model/LocaleText.h"
#include "QuillonDesk/Model/Timestamps.h"
#include "QuillonDesk/Services/MainThread.h"
#include "QuillonDesk/Services/SpeakerDiarizationService.h"
#include "QuillonDesk/Services/SpeechService.h"
#include "QuillonDesk/Services/WhisperService.h"

#include "VentrixCore/Core/Cancellation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace quillon {
namespace {

QString uuidText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::vector<TranscriptSegment> toVector(const QList<TranscriptSegment> &segments) {
    return {segments.begin(), segments.end()};
}

/// The text with a final period unless it already ends a sentence, so that another sentence can follow.
QString endingAsSentence(QString text) {
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    static const QString sentenceEnds = QStringLiteral(".!?…");
    if (!text.isEmpty() && !sentenceEnds.contains(text.back()))
        text += QLatin1Char('.');
    return text;
}

/// Where a recording of the document goes in the media folder: "Live-<document id>.<extension, else caf>".
QString mediaPlaceOf(const AppModel &model, const QString &recording, const QUuid &documentID) {
    QString extension = QFileInfo(recording).suffix();
    if (extension.isEmpty())
        extension = QStringLiteral("caf");
    return QDir(model.mediaDirectory()).filePath(QStringLiteral("Live-%1.%2").arg(uuidText(documentID), extension));
}

QString recoverablePlaceOf(const AppModel &model, const QUuid &documentID) {
    return QDir(model.paths().recoverableRecordingsDirectory())
        .filePath(QStringLiteral("Live-%1.caf").arg(uuidText(documentID)));
}

/// Makes the moved recording the document's media, or removes it when the document is gone: a
/// move across file systems copies for seconds, and the user may delete the document meanwhile.
/// False when the document is gone. Any thread.
bool adoptRecording(AppModel &model, const QUuid &documentID, const QString &file) {
    return model.onMain([&] { return MediaRoad::adoptCopy(model, documentID, file); });
}

/// A live document names the engine that wrote its text. Whisper's updates record Whisper and its
/// model; when none came (the model was gone at the stop, Whisper failed, the session was cancelled
/// or its file cut short), the text is the system recognizer's, and so is the name. GUI thread.
void nameTheEngineThatWroteTheText(AppModel &model, const QUuid &documentID) {
    const TranscriptDocument *document = model.document(documentID);
    const QString systemSpeech = QStringLiteral("Apple Speech");
    if (!document || document->engineName == QStringLiteral("Whisper") ||
        (document->engineName == systemSpeech && !document->modelIdentifier))
        return;
    model.modifyDocument(documentID, [&](TranscriptDocument &changed) {
        changed.engineName = systemSpeech;
        changed.modelIdentifier.reset();
    });
}

/// What the user learns of a recording whose file stopped taking audio: the reason, and how much
/// of the session the file holds.
QString cutShortText(const SpeechService::LiveRecording &recording) {
    return endingAsSentence(recording.writeFailure.value_or(QString())) +
           QStringLiteral(" Only the first %1 of the recording were saved; the transcript keeps the live preview.")
               .arg(formatTimestamp(recording.recordedSeconds));
}

/// What the user learns of a recording that neither folder of the data folder took: that it was
/// not saved, why, and where it is until there is room.
QString notSavedText(const QString &reason, const QString &recording) {
    return endingAsSentence(QStringLiteral("The recording was not saved in Quillon's data folder: ") + reason) +
           QStringLiteral(" It is kept for now at %1. Quillon moves it into its data folder when it quits or starts "
                          "again with room there.")
               .arg(QDir::toNativeSeparators(recording));
}

/// The live documents whose recording still lies in the folder it was recorded into, and where.
/// The stored path is only followed into that folder. GUI thread.
std::vector<std::pair<QUuid, QString>> recordingsLeftOutside(const AppModel &model) {
    std::vector<std::pair<QUuid, QString>> left;
    std::optional<QString> recordingFolder;
    for (const TranscriptDocument &document : model.documents()) {
        if (document.sourceKind != TranscriptDocument::SourceKind::live || !document.sourceURL ||
            !document.sourceURL->isLocalFile() ||
            !document.sourceURL->fileName().startsWith(QStringLiteral("Quillon-Live-")))
            continue;
        try {
            // Asked only here: it makes the folder when there is none.
            if (!recordingFolder)
                recordingFolder = model.speechService().liveRecordingFolder();
        } catch (const std::exception &) {
            return left;
        }
        if (const auto file = LibraryFiles::ownedRegularFile(document.sourceURL->toLocalFile(), {*recordingFolder}))
            left.emplace_back(document.id, *file);
    }
    return left;
}

TranscriptDocument makeLiveDocument(const AppModel &model) {
    TranscriptDocument document;
    document.title = QStringLiteral("Live ") + LocaleText::abbreviatedDateShortTime(QDateTime::currentDateTime());
    document.languageCode = model.selectedLanguageCode();
    const std::optional<QString> whisperModel = model.preferredWhisperModelForFinalization();
    document.engineName = whisperModel ? QStringLiteral("Apple Speech + Whisper") : QStringLiteral("Apple Speech");
    document.modelIdentifier = whisperModel;
    document.sourceKind = TranscriptDocument::SourceKind::live;
    return document;
}

} // namespace

std::optional<QString> AppModel::preferredWhisperModelForFinalization() const {
    if (transcriptionEngine_ != TranscriptionEngine::whisper)
        return std::nullopt;
    const QString id = whisperService().selectedModelID();
    const auto installed = whisperService().installedModels();
    const auto folder = installed.constFind(id);
    if (folder == installed.constEnd() || !QFileInfo::exists(*folder))
        return std::nullopt;
    return id;
}

void AppModel::toggleLiveTranscription() {
    if (isStartingLive_ || isStoppingLive_)
        return;
    if (speechService().isRecording() || !liveDocumentID_.isNull())
        LiveRoad::stop(*this);
    else
        LiveRoad::start(*this);
}

void LiveRoad::start(AppModel &model) {
    TranscriptDocument document = makeLiveDocument(model);
    const QUuid documentID = document.id;
    std::vector<TranscriptDocument> documents = model.documents();
    documents.insert(documents.begin(), std::move(document));
    model.setDocuments(std::move(documents));
    model.setSelection(documentID);
    // Starting before the id: the window never takes a session that is still starting for a
    // recording.
    model.setStartingLive(true);
    model.setLiveDocumentID(documentID);
    model.setRoadStatus(documentID,
                        AppStatus::preparing(QStringLiteral("Starting microphone and speech recognition…")));
    const QString locale = model.selectedLanguageCode();

    QPointer<AppModel> weak(&model);
    auto onPreview = [weak, documentID](const QList<TranscriptSegment> &segments, double elapsed) {
        MainThread::run(weak.data(), [weak, documentID, segments, elapsed] {
            if (!weak || !weak->document(documentID))
                return;
            weak->modifyDocument(documentID, [&](TranscriptDocument &document) {
                document.segments = AppModel::carryOverSegmentIdentities(document.segments, toVector(segments));
            });
            weak->modifyDocument(documentID, [&](TranscriptDocument &document) { document.setDuration(elapsed); });
        });
    };
    auto onLevel = [weak, documentID](double recordedSeconds, float) {
        MainThread::run(weak.data(), [weak, documentID, recordedSeconds] {
            if (!weak || !weak->document(documentID))
                return;
            weak->modifyDocument(documentID, [&](TranscriptDocument &document) {
                document.setDuration(std::max(document.duration, recordedSeconds));
            });
        });
    };
    auto onPreviewFailure = [weak, documentID](std::exception_ptr) {
        MainThread::run(weak.data(), [weak, documentID] {
            if (weak && weak->liveDocumentID() == documentID) {
                weak->setLivePreviewLost();
                weak->setRoadStatus(documentID, AppStatus::recordingWithoutPreview());
            }
        });
    };

    model.startRoad([&model, documentID, locale, onPreview, onLevel, onPreviewFailure](std::stop_token stop) {
        std::exception_ptr failure;
        try {
            model.speechService().startLive(locale, onPreview, onLevel, onPreviewFailure);
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            // The recording of a start that the user cancelled while the microphone opened.
            std::optional<SpeechService::LiveRecording> unwanted;
            model.onMain([&] {
                if (!failure && (stop.stop_requested() || model.liveDocumentID() != documentID)) {
                    // Nothing may record once the user cancelled: the session ends at once, and
                    // the status the cancel set stays.
                    unwanted = model.speechService().stopLive(true);
                    model.setStartingLive(false);
                    return;
                }
                if (!failure) {
                    model.setRoadStatus(documentID, AppStatus::recording());
                    model.setStartingLive(false);
                    return;
                }
                // Only the live session is cleaned up: an import that transcribes meanwhile goes on.
                model.speechService().discardLive();
                model.setLiveDocumentID({});
                const TranscriptDocument *document = model.document(documentID);
                if (document && document->segments.empty()) {
                    std::vector<TranscriptDocument> remaining = model.documents();
                    std::erase_if(remaining, [&](const TranscriptDocument &item) { return item.id == documentID; });
                    model.setDocuments(std::move(remaining));
                    model.setSelection(model.documents().empty() ? QUuid() : model.documents().front().id);
                }
                ImportRoad::setStatusUnlessCancelled(model, stop, documentID,
                                                     AppStatus::failed(ImportRoad::messageOf(failure)));
                model.setStartingLive(false);
            });
            if (unwanted)
                keepRecording(model, documentID, unwanted->path);
        } catch (const ventrix::CancellationError &) {
            // Quitting while the microphone started: quitting ends the session and keeps its recording.
        }
    });
}

void LiveRoad::stop(AppModel &model) {
    const QUuid documentID = model.liveDocumentID();
    model.setStoppingLive(true);
    model.setRoadStatus(documentID, AppStatus::preparing(QStringLiteral("Finishing live transcription…")));
    const std::optional<SpeechService::LiveRecording> recording = model.speechService().stopLive(true);
    model.setLiveDocumentID({});
    if (!recording || documentID.isNull() || !model.document(documentID)) {
        if (recording)
            QFile::remove(recording->path);
        model.setRoadStatus(documentID, AppStatus::idle());
        model.setStoppingLive(false);
        return;
    }
    const SpeechService::LiveRecording recorded = *recording;
    model.liveFinalization_ = model.startRoad(
        [&model, documentID, recorded](std::stop_token stop) { finish(model, documentID, recorded, stop); });
    model.liveFinalizationDocument_ = documentID;
}

void LiveRoad::endFinalizationOf(AppModel &model, const QUuid &documentID) {
    // The road does nothing but this one recording: stopping it stops no other work.
    const std::shared_ptr<RoadTask> road = model.liveFinalization_.lock();
    if (road && documentID == model.liveFinalizationDocument_)
        road->cancel();
}

void LiveRoad::finish(AppModel &model, const QUuid &documentID, const SpeechService::LiveRecording &recorded,
                      std::stop_token stop) {
    const QString &recording = recorded.path;
    std::exception_ptr failure;
    try {
        const QString stored = moveRecordingIntoLibrary(model, recording, documentID);
        ventrix::throwIfCancelled(stop);
        // A file cut short holds only the start of the session, while the preview heard all of it:
        // transcribing the file again would replace the whole text with the part the file kept.
        if (!recorded.writeFailure)
            finalizeLiveTranscript(model, documentID, stored, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        if (!failure) {
            model.onMain([&] {
                nameTheEngineThatWroteTheText(model, documentID);
                ImportRoad::setStatusUnlessCancelled(model, stop, documentID,
                                                     recorded.writeFailure && model.document(documentID)
                                                         ? AppStatus::failed(cutShortText(recorded))
                                                         : AppStatus::idle());
                model.setStoppingLive(false);
            });
            return;
        }
        std::optional<QString> saved = model.onMain([&]() -> std::optional<QString> {
            const TranscriptDocument *document = model.document(documentID);
            if (document && document->sourceURL)
                return document->sourceURL->toLocalFile();
            return std::nullopt;
        });
        // Where neither folder takes the recording, the document points at it where it lies.
        bool leftOutside = false;
        if (!saved && QFileInfo::exists(recording)) {
            saved = moveToRecoverableRecordings(model, recording, documentID);
            leftOutside = !saved && adoptRecording(model, documentID, recording);
        }
        model.onMain([&] {
            QString message = QStringLiteral("The audio was recorded but could not be transcribed: ") +
                              ImportRoad::transcriptionFailureText(failure);
            if (leftOutside)
                message = notSavedText(ImportRoad::messageOf(failure), recording);
            if (saved)
                message = endingAsSentence(message) + QStringLiteral(" The audio recording was saved under Quillon in %1.")
                               .arg(QDir::toNativeSeparators(QFileInfo(model.paths().dataRoot).absolutePath()));
            if (recorded.writeFailure)
                message = endingAsSentence(message) + QLatin1Char(' ') + cutShortText(recorded);
            nameTheEngineThatWroteTheText(model, documentID);
            ImportRoad::setStatusUnlessCancelled(model, stop, documentID, AppStatus::failed(message));
            model.setStoppingLive(false);
        });
    } catch (const ventrix::CancellationError &) {
        // Quitting refused a step: the quit keeps the recording wherever the steps above left it.
        model.finishAtQuit([&model, documentID, recording] { keepAtQuit(model, documentID, recording); });
    }
}

QString LiveRoad::moveRecordingIntoLibrary(AppModel &model, const QString &recording, const QUuid &documentID) {
    const QString media = model.mediaDirectory();
    if (!QDir().mkpath(media))
        throw std::runtime_error(QStringLiteral("The folder %1 could not be created.").arg(media).toStdString());
    const QString target = mediaPlaceOf(model, recording, documentID);
    LibraryFiles::moveIntoPlace(recording, target);
    adoptRecording(model, documentID, target);
    return target;
}

std::optional<QString> LiveRoad::moveToRecoverableRecordings(AppModel &model, const QString &recording,
                                                             const QUuid &documentID) {
    const QString target = recoverablePlaceOf(model, documentID);
    try {
        if (!QDir().mkpath(model.paths().recoverableRecordingsDirectory()))
            return std::nullopt;
        LibraryFiles::moveIntoPlace(recording, target);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!adoptRecording(model, documentID, target))
        return std::nullopt;
    return target;
}

void LiveRoad::finalizeLiveTranscript(AppModel &model, const QUuid &documentID, const QString &audio,
                                      std::stop_token stop) {
    struct Plan {
        bool found = false;
        bool whisper = false;
        std::optional<QString> modelIdentifier;
        std::optional<QString> language;
        QString locale;
        bool hasSegments = false;
    };
    const Plan plan = model.onMain([&] {
        Plan plan;
        const TranscriptDocument *document = model.document(documentID);
        if (!document)
            return plan;
        plan.found = true;
        plan.modelIdentifier = document->modelIdentifier;
        if (document->modelIdentifier) {
            const auto installed = model.whisperService().installedModels();
            const auto folder = installed.constFind(*document->modelIdentifier);
            plan.whisper = folder != installed.constEnd() && QFileInfo::exists(*folder);
        }
        if (!model.preferAutomaticLanguage())
            plan.language = model.selectedLanguageCode();
        plan.locale = model.selectedLanguageCode();
        plan.hasSegments = !document->segments.empty();
        const QString text = plan.whisper ? QStringLiteral("Finalizing the transcript with Whisper…")
                                          : QStringLiteral("Finalizing the transcript with System Speech…");
        if (plan.whisper || !plan.hasSegments)
            ImportRoad::setStatusUnlessCancelled(model, stop, documentID, AppStatus::preparing(text));
        return plan;
    });
    if (!plan.found)
        return;
    if (plan.whisper) {
        // The model the document was started with, which its update records: not the one selected now.
        model.whisperService().transcribe(audio, plan.modelIdentifier.value_or(QString()), plan.language,
                                          &model.speakerService(),
                                          TranscriptHandlers::stage(model, documentID, stop),
                                          TranscriptHandlers::whisperUpdate(model, documentID, plan.modelIdentifier),
                                          stop);
        return;
    }
    if (!plan.hasSegments) {
        model.speechService().transcribeFile(
            audio, plan.locale, false,
            TranscriptHandlers::appleFileUpdate(model, documentID, stop, TranscriptHandlers::Road::live), stop);
    }
    TranscriptHandlers::identifySpeakers(model, documentID, audio, stop);
}

void LiveRoad::stopAndKeepRecording(AppModel &model) {
    const QUuid documentID = model.liveDocumentID();
    if (!model.speechService().isRecording() && documentID.isNull())
        return;
    const std::optional<SpeechService::LiveRecording> recording = model.speechService().stopLive(true);
    if (!recording)
        return;
    if (documentID.isNull() || !model.document(documentID)) {
        QFile::remove(recording->path);
        return;
    }
    const QString recorded = recording->path;
    // The move may copy across file systems: it runs as a road, never on the GUI thread.
    model.startRoad([&model, documentID, recorded](std::stop_token) { keepRecording(model, documentID, recorded); });
}

void LiveRoad::keepRecording(AppModel &model, const QUuid &documentID, const QString &recording) {
    try {
        const bool documentExists = model.onMain([&] { return model.document(documentID) != nullptr; });
        if (!documentExists) {
            QFile::remove(recording);
            return;
        }
        const std::optional<QString> notSaved = keepInDataFolder(model, documentID, recording);
        model.onMain([&] {
            nameTheEngineThatWroteTheText(model, documentID);
            if (notSaved)
                model.setRoadStatus(documentID, AppStatus::failed(notSavedText(*notSaved, recording)));
        });
    } catch (const ventrix::CancellationError &) {
        // Quitting refused a step: the quit keeps the recording wherever the steps above left it.
        model.finishAtQuit([&model, documentID, recording] { keepAtQuit(model, documentID, recording); });
    }
}

void LiveRoad::keepAtQuit(AppModel &model, const QUuid &documentID, const QString &recording) {
    // A road that quitting stopped may have moved the file already, without its document learning where.
    QString current;
    for (const QString &place :
         {recording, mediaPlaceOf(model, recording, documentID), recoverablePlaceOf(model, documentID)}) {
        if (QFileInfo::exists(place)) {
            current = place;
            break;
        }
    }
    if (current.isEmpty())
        return;
    if (documentID.isNull() || !model.document(documentID)) {
        QFile::remove(current);
        return;
    }
    nameTheEngineThatWroteTheText(model, documentID);
    if (current != recording) {
        adoptRecording(model, documentID, current);
        return;
    }
    if (const std::optional<QString> notSaved = keepInDataFolder(model, documentID, recording)) {
        std::optional<AppModel::UnsavedRecordings> &unsaved = model.unsavedRecordings_;
        if (!unsaved)
            unsaved = AppModel::UnsavedRecordings{*notSaved, {}};
        unsaved->paths.append(recording);
    }
}

std::optional<QString> LiveRoad::keepInDataFolder(AppModel &model, const QUuid &documentID, const QString &recording) {
    try {
        moveRecordingIntoLibrary(model, recording, documentID);
        return std::nullopt;
    } catch (const ventrix::CancellationError &) {
        throw;
    } catch (const std::exception &error) {
        // The recording is never deleted for want of room: where it lies, it stays the document's.
        if (moveToRecoverableRecordings(model, recording, documentID) || !adoptRecording(model, documentID, recording))
            return std::nullopt;
        return QString::fromUtf8(error.what());
    }
}

void LiveRoad::keepRecordingsLeftOutsideAtQuit(AppModel &model) {
    // Each quit tries again: the user may have made room since the last one.
    model.unsavedRecordings_.reset();
    for (const auto &[documentID, recording] : recordingsLeftOutside(model))
        keepAtQuit(model, documentID, recording);
}

void LiveRoad::recoverRecordingsLeftOutside(AppModel &model) {
    const std::vector<std::pair<QUuid, QString>> left = recordingsLeftOutside(model);
    if (left.empty())
        return;
    // The move may copy across file systems: it runs as a road, never on the GUI thread.
    model.startRoad([&model, left](std::stop_token) {
        for (const auto &[documentID, recording] : left) {
            try {
                moveToRecoverableRecordings(model, recording, documentID);
            } catch (const ventrix::CancellationError &) {
                // Quitting refused a step: the quit keeps this recording and the ones after it.
                model.finishAtQuit([&model, documentID, recording] { keepAtQuit(model, documentID, recording); });
                return;
            }
        }
    });
}

void LiveRoad::endForQuit(AppModel &model) {
    const QUuid documentID = model.liveDocumentID();
    // No finalizing at quit: the preview recognition is let go, and the recording is kept as it is.
    const std::optional<SpeechService::LiveRecording> recording = model.speechService().stopLive(false);
    if (!recording)
        return;
    model.setLiveDocumentID({});
    keepAtQuit(model, documentID, recording->path);
}

} // namespace quillon
