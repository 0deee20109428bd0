#include "QuillonDesk/App/AppModel.h"

#include "QuillonDesk/App/ImportQueue.h"
#include "QuillonDesk/App/ImportRoad.h"
#include "QuillonDesk/App/LibraryFiles.h"
#include "QuillonDesk/App/LiveRoad.h"
#include "QuillonDesk/App/RoadTask.h"
#include "QuillonDesk/Services/PlaybackService.h"
#include "QuillonDesk/Services/RecognitionLanguage.h"
#include "QuillonDesk/Services/SegmentIdentities.h"
#include "QuillonDesk/Services/SpeakerDiarizationService.h"
#include "QuillonDesk/Services/SpeechService.h"
#include "QuillonDesk/Services/WhisperService.h"
#include "QuillonDesk/Speech/AudioExportService.h"
#include "QuillonDesk/Speech/KokoroSpeechService.h"
#include "QuillonDesk/Speech/NeuralSpeechService.h"
#include "QuillonDesk/Model/FiniteNumbers.h"
#include "QuillonDesk/Services/DocumentStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <thread>

namespace quillon {
namespace {

const QString aiTextEngineKey = QStringLiteral("ai.textEngine");
const QString transcriptionEngineKey = QStringLiteral("transcription.engine");

/// A number that is not finite cannot be stored, and one such value would make every later save of
/// the whole list fail; documents take in only finite times.
void keepTimesFinite(TranscriptDocument &document) {
    document.duration = finiteOrZero(document.duration);
    for (auto &segment : document.segments) {
        segment.startTime = finiteOrZero(segment.startTime);
        segment.endTime = finiteOrZero(segment.endTime);
        segment.confidence = finiteOrAbsent(segment.confidence);
    }
}

} // namespace

AppModel::AppModel(AppServices services, QObject *parent) : QObject(parent), services_(std::move(services)) {
    qRegisterMetaType<AppStatus>();
    qRegisterMetaType<std::vector<TranscriptDocument>>();

    // The engine choices are taken as stored: no change effect, nothing written back.
    QSettings settings;
    // This computer has no system language model: without a stored choice, summaries and
    // proofreading use the downloaded model. A stored choice is kept as it is.
    aiTextEngine_ = aiTextEngineFromRawValue(settings.value(aiTextEngineKey).toString()).value_or(AITextEngine::downloaded);
    transcriptionEngine_ = settings.value(transcriptionEngineKey).toString() == rawValue(TranscriptionEngine::whisper)
                               ? TranscriptionEngine::whisper
                               : TranscriptionEngine::apple;

    QStringList locales = services_.supportedLocales;
    sortLocalesByDisplayName(locales);
    selectedLanguageCode_ = chooseDefaultLanguageCode(services_.preferredLanguages, locales);

    // Connected before any view: a view that follows one of these signals reads the live
    // recording already brought up to date.
    for (auto changed :
         {&AppModel::liveDocumentIDChanged, &AppModel::startingLiveChanged, &AppModel::stoppingLiveChanged})
        connect(this, changed, this, &AppModel::refreshLiveRecording);
    if (services_.speech)
        connect(services_.speech.get(), &SpeechService::isRecordingChanged, this, &AppModel::refreshLiveRecording);

    QDir().mkpath(mediaDirectory()); // a failure shows later, when a copy into it fails
    store_ = std::make_unique<DocumentStore>(storePath());
    connect(store_.get(), &DocumentStore::writeFailed, this, [this](const QString &reason) {
        // A failure that shows already is the more precise one (an import's "No space left on
        // device" is this failure's cause as well), and at quit the question about the unsaved
        // changes says it instead.
        if (status_.isFailed() || isShuttingDown())
            return;
        setStatus(Status::failed(QStringLiteral("The transcripts could not be saved: %1").arg(reason)));
    });
    connect(store_.get(), &DocumentStore::fileSetAside, this, [this](const QString &path) {
        if (!status_.isFailed())
            setStatus(Status::failed(
                QStringLiteral("The transcript file as it was at start is kept as %1.").arg(QDir::toNativeSeparators(path))));
    });
    loadStore();
    LiveRoad::recoverRecordingsLeftOutside(*this);
    // Copies for playback of documents deleted while the application was not running, and what a
    // copy cut short left.
    QSet<QUuid> stored;
    for (const TranscriptDocument &document : documents_)
        stored.insert(document.id);
    playbackService().sweepCopies(stored);
}

AppModel::~AppModel() { shutdown(); }


void AppModel::loadStore() {
    DocumentStore::LoadResult loaded = store_->load();
    switch (loaded.outcome) {
    case DocumentStore::LoadResult::Outcome::loaded: {
        setDocuments(std::move(loaded.documents));
        // The list just read is what the file holds: its write-back in this version's format
        // carries no change of the user's.
        store_->markSavedListAsOnDisk();
        setSelection(documents_.empty() ? QUuid() : documents_.front().id);
        if (loaded.writtenByNewerVersion && !loaded.setAsidePath.isEmpty())
            setStatus(Status::failed(
                QStringLiteral("The saved transcripts were written by a newer version of Quillon, which keeps "
                               "details this version does not. The file as that version wrote it is kept as %1.")
                    .arg(QDir::toNativeSeparators(loaded.setAsidePath))));
        break;
    }
    case DocumentStore::LoadResult::Outcome::missing:
        break;
    case DocumentStore::LoadResult::Outcome::unreadable:
        // The file is already where the message says; when it could not be moved yet, the writer
        // moves it before it writes anything and says where then.
        setStatus(Status::failed(
            loaded.setAsidePath.isEmpty()
                ? QStringLiteral("The saved transcripts could not be read. The file is left unchanged.")
                : QStringLiteral("The saved transcripts could not be read. The file is kept unchanged as %1.")
                      .arg(QDir::toNativeSeparators(loaded.setAsidePath))));
        break;
    }
}

void AppModel::shutdown() {
    if (shuttingDown_.exchange(true))
        return;
    for (const auto &road : roads_)
        road->cancel();
    // A road may be waiting in onMain for this thread: keep serving events until every road ends.
    while (std::any_of(roads_.begin(), roads_.end(), [](const auto &road) { return !road->hasEnded(); })) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (const auto &road : roads_)
        road->join();
    LiveRoad::keepRecordingsLeftOutsideAtQuit(*this);
    // The files the roads still held, and a recording that still runs, are kept as their
    // documents' media before the last write.
    std::vector<std::function<void()>> handedOver;
    {
        const std::lock_guard lock(quitWorkMutex_);
        handedOver.swap(quitWork_);
    }
    for (const auto &work : handedOver) {
        try {
            work();
        } catch (const std::exception &) {
            // One file that cannot be kept must not keep the others or the store from being written.
        }
    }
    LiveRoad::endForQuit(*this);
    if (store_) {
        store_->flush();
        // Changes whose write failed are tried once more (the cause may be gone meanwhile); what
        // still fails is for the caller to tell, with `unsavedChangesFailure`.
        if (store_->lastWriteFailure() && store_->holdsUnwrittenChanges()) {
            saveDocuments();
            store_->flush();
        }
    }
}

void AppModel::resumeAfterRefusedQuit() {
    // Quitting ended every road, as Cancel does: nothing runs any more.
    setCurrentTask(nullptr);
    setStartingLive(false);
    setStoppingLive(false);
    roadStatuses_.clear();
    setStatus(unownedStatus_.isFailed() ? unownedStatus_ : Status::idle());
    shuttingDown_ = false;
}

void AppModel::finishAtQuit(std::function<void()> work) {
    const std::lock_guard lock(quitWorkMutex_);
    quitWork_.push_back(std::move(work));
}

std::shared_ptr<RoadTask> AppModel::startRoad(std::function<void(std::stop_token)> body) {
    std::erase_if(roads_, [this](const std::shared_ptr<RoadTask> &road) {
        if (!road->hasEnded() || road == currentTask_)
            return false;
        road->join();
        return true;
    });
    auto road = std::make_shared<RoadTask>(std::move(body));
    roads_.push_back(road);
    return road;
}

std::shared_ptr<RoadTask> AppModel::startViewRoad(std::function<void(std::stop_token)> body) {
    // A road started after shutdown has joined the others would never be joined.
    if (isShuttingDown())
        return nullptr;
    return startRoad(std::move(body));
}

template <typename T> bool AppModel::assign(T &field, const T &value, void (AppModel::*changed)()) {
    if (field == value) {
        field = value;
        return false;
    }
    field = value;
    emit(this->*changed)();
    return true;
}

void AppModel::setDocuments(std::vector<TranscriptDocument> documents) {
    for (auto &document : documents)
        keepTimesFinite(document);
    if (documents_ == documents) {
        documents_ = std::move(documents);
    } else {
        documents_ = std::move(documents);
        emit documentsChanged();
    }
    saveDocuments();
}

void AppModel::setSelection(const QUuid &selection) {
    const QUuid previous = selection_;
    assign(selection_, selection, &AppModel::selectionChanged);
    if (previous != selection)
        pausePlaybackUnlessShowing(selection);
}

void AppModel::setStatus(const Status &status) {
    unownedStatus_ = status;
    refreshStatus();
}

void AppModel::setRoadStatus(const QUuid &owner, const Status &status) {
    if (status.isIdle()) {
        roadStatuses_.end(owner);
    } else if (status.isFailed()) {
        // The road has ended; its failure is the user's to read, over whatever still runs.
        roadStatuses_.end(owner);
        unownedStatus_ = status;
    } else {
        // The window moves on to the work that runs; a failure shown until now stays in its alert
        // until the user has read it.
        roadStatuses_.show(owner, status);
        unownedStatus_ = Status::idle();
    }
    refreshStatus();
}

void AppModel::refreshStatus() {
    const Status shown = !unownedStatus_.isIdle() ? unownedStatus_ : roadStatuses_.newest().value_or(Status::idle());
    assign(status_, shown, &AppModel::statusChanged);
    assign(workRunning_, status_.isBusy() || !roadStatuses_.isEmpty() || isRecordingLive(),
           &AppModel::workRunningChanged);
}
void AppModel::setImporterPresented(bool presented) {
    assign(isImporterPresented_, presented, &AppModel::importerPresentedChanged);
}
void AppModel::setStartingLive(bool starting) { assign(isStartingLive_, starting, &AppModel::startingLiveChanged); }
void AppModel::setStoppingLive(bool stopping) { assign(isStoppingLive_, stopping, &AppModel::stoppingLiveChanged); }
void AppModel::setSearchText(const QString &text) { assign(searchText_, text, &AppModel::searchTextChanged); }
void AppModel::setSelectedLanguageCode(const QString &code) {
    assign(selectedLanguageCode_, code, &AppModel::selectedLanguageCodeChanged);
}
void AppModel::setPreferAutomaticLanguage(bool automatic) {
    assign(preferAutomaticLanguage_, automatic, &AppModel::preferAutomaticLanguageChanged);
}
void AppModel::setExportFormat(ExportFormat format) { assign(exportFormat_, format, &AppModel::exportFormatChanged); }
void AppModel::setExportPresented(bool presented) {
    assign(isExportPresented_, presented, &AppModel::exportPresentedChanged);
}
void AppModel::setSummaryPresented(bool presented) {
    assign(isSummaryPresented_, presented, &AppModel::summaryPresentedChanged);
}
void AppModel::setSpeechAudioExportPresented(bool presented) {
    assign(isSpeechAudioExportPresented_, presented, &AppModel::speechAudioExportPresentedChanged);
}
void AppModel::setProofreadingPresented(bool presented) {
    assign(isProofreadingPresented_, presented, &AppModel::proofreadingPresentedChanged);
}
void AppModel::setSelectedSummaryStyle(SummaryStyle style) {
    assign(selectedSummaryStyle_, style, &AppModel::selectedSummaryStyleChanged);
}

void AppModel::setAITextEngine(AITextEngine engine) {
    assign(aiTextEngine_, engine, &AppModel::aiTextEngineChanged);
    QSettings().setValue(aiTextEngineKey, rawValue(engine));
}

void AppModel::setTranscriptionEngine(TranscriptionEngine engine) {
    assign(transcriptionEngine_, engine, &AppModel::transcriptionEngineChanged);
    QSettings().setValue(transcriptionEngineKey, rawValue(engine));
}

void AppModel::setCurrentTask(std::shared_ptr<RoadTask> task) {
    assign(currentTask_, task, &AppModel::currentTaskChanged);
}

void AppModel::setLiveDocumentID(const QUuid &id) {
    // Every recording starts with its preview.
    if (id != liveDocumentID_)
        livePreviewLost_ = false;
    assign(liveDocumentID_, id, &AppModel::liveDocumentIDChanged);
}

void AppModel::setLivePreviewLost() {
    livePreviewLost_ = true;
    refreshLiveRecording();
}

void AppModel::refreshLiveRecording() {
    // The microphone counts as much as the live document: the window never says that nothing
    // records while it records.
    const bool recording = !isStartingLive_ && !isStoppingLive_ &&
                           (!liveDocumentID_.isNull() || (services_.speech && services_.speech->isRecording()));
    const Status live = !recording         ? Status::idle()
                        : livePreviewLost_ ? Status::recordingWithoutPreview()
                                           : Status::recording();
    assign(liveRecording_, live, &AppModel::liveRecordingChanged);
    refreshStatus();
}

std::optional<TranscriptDocument> AppModel::selectedDocument() const {
    if (selection_.isNull())
        return std::nullopt;
    if (const TranscriptDocument *found = document(selection_))
        return *found;
    return std::nullopt;
}

const TranscriptDocument *AppModel::document(const QUuid &id) const {
    auto found = std::find_if(documents_.begin(), documents_.end(),
                              [&](const TranscriptDocument &document) { return document.id == id; });
    return found == documents_.end() ? nullptr : &*found;
}

std::vector<TranscriptDocument> AppModel::filteredDocuments() const {
    if (searchText_.isEmpty())
        return documents_;
    std::vector<TranscriptDocument> kept;
    for (const auto &document : documents_) {
        if (documentMatches(document, searchText_))
            kept.push_back(document);
    }
    return kept;
}

bool AppModel::documentMatches(const TranscriptDocument &document, const QString &searchText) {
    if (document.title.contains(searchText, Qt::CaseInsensitive))
        return true;
    if (document.segments.empty())
        return false;
    QString joined;
    for (std::size_t index = 0; index < document.segments.size(); ++index) {
        if (index > 0)
            joined += QStringLiteral("\n\n");
        joined += document.segments[index].text;
    }
    return joined.contains(searchText, Qt::CaseInsensitive);
}

void AppModel::saveDocuments() {
    store_->save(std::make_shared<const std::vector<TranscriptDocument>>(documents_));
}

std::optional<QString> AppModel::lastStoreWriteFailure() const { return store_->lastWriteFailure(); }

std::optional<QString> AppModel::unsavedChangesFailure() const {
    if (!store_->holdsUnwrittenChanges())
        return std::nullopt;
    return store_->lastWriteFailure();
}

bool AppModel::modifyDocument(const QUuid &id, const std::function<void(TranscriptDocument &)> &change) {
    auto found = std::find_if(documents_.begin(), documents_.end(),
                              [&](const TranscriptDocument &document) { return document.id == id; });
    if (found == documents_.end())
        return false;
    change(*found);
    keepTimesFinite(*found);
    emit documentChanged(id);
    emit documentsChanged();
    saveDocuments();
    return true;
}


std::vector<TranscriptSegment> AppModel::carryOverSegmentIdentities(const std::vector<TranscriptSegment> &previous,
                                                                    const std::vector<TranscriptSegment> &updated) {
    const QList<TranscriptSegment> carried =
        quillon::carryOverSegmentIdentities(QList<TranscriptSegment>(previous.begin(), previous.end()),
                                            QList<TranscriptSegment>(updated.begin(), updated.end()));
    return {carried.begin(), carried.end()};
}

void AppModel::sortLocalesByDisplayName(QStringList &locales) { RecognitionLanguage::sortLocalesByDisplayName(locales); }

QString AppModel::chooseDefaultLanguageCode(const QStringList &preferredLanguages, const QStringList &supportedLocales) {
    return RecognitionLanguage::chooseDefaultLanguageCode(preferredLanguages, supportedLocales);
}

void AppModel::pausePlaybackUnlessShowing(const QUuid &selection) {
    const std::optional<QUuid> loaded = playbackService().loadedDocumentID();
    const std::optional<QUuid> selected = selection.isNull() ? std::nullopt : std::optional<QUuid>(selection);
    if (loaded == selected)
        return;
    // A video's decoder and pictures hold a few hundred megabytes: leaving its document lets go of
    // them (the video panel prepares the video again when its document is shown again). Audio
    // stays loaded and only pauses.
    const TranscriptDocument *loadedDocument = loaded ? document(*loaded) : nullptr;
    if (loadedDocument && loadedDocument->sourceKind == TranscriptDocument::SourceKind::video)
        playbackService().unload();
    else
        playbackService().pause();
}

void AppModel::importFiles(const QStringList &paths) {
    if (paths.isEmpty())
        return;
    // Files given while an import runs join its list: stopping it would leave its transcript cut
    // short and looking finished. The user's Cancel still ends the whole list.
    const std::shared_ptr<RoadTask> running = importRoad_.lock();
    if (running && !running->isCancelled() && importQueue_->append(paths)) {
        emit waitingImportsChanged();
        return;
    }
    auto files = std::make_shared<ImportQueue>(paths);
    auto road = startRoad([this, files](std::stop_token stop) { ImportRoad::run(*this, *files, stop); });
    importQueue_ = files;
    importRoad_ = road;
    setCurrentTask(road);
    emit waitingImportsChanged();
}

QStringList AppModel::waitingImports() const {
    const std::shared_ptr<RoadTask> running = importRoad_.lock();
    if (!running || running->isCancelled())
        return {};
    return importQueue_->waiting();
}

void AppModel::downloadSpeakerModel() {
    startRoad([this](std::stop_token stop) { speakerService().downloadModel(stop); });
}

// ---- Cancellation, deletion and edits ----

void AppModel::cancelAllWork() {
    if (currentTask_) {
        currentTask_->cancel();
        setCurrentTask(nullptr);
    }
    // The live stop and the speech exports are roads of their own: they stop with the rest.
    for (const auto &road : roads_)
        road->cancel();
    // A recording nobody asked to discard is kept as the live document's media.
    LiveRoad::stopAndKeepRecording(*this);
    speechService().cancelLive();
    whisperService().cancel();
    speakerService().cancel();
    playbackService().pause();
    audioExportService().cancel();
    neuralSpeechService().cancel();
    kokoroSpeechService().cancel();
    cancelLanguageModel();
    setLiveDocumentID({});
    // Every road was asked to stop: none of them runs for the window any more.
    roadStatuses_.clear();
    setStatus(Status::idle());
    // The files that waited behind the import are given up with it.
    emit waitingImportsChanged();
}

void AppModel::deleteDocuments(const TranscriptDocument &document) {
    // `document` may be an element of the list that is about to change: keep what is needed.
    const QUuid id = document.id;
    LiveRoad::endFinalizationOf(*this, id);
    // An import working on the document stops it and goes on with its next file.
    if (importQueue_)
        importQueue_->stopFile(id);
    if (playbackService().loadedDocumentID() == std::optional<QUuid>(id))
        playbackService().unload();
    playbackService().removeCopies(id);
    deleteOwnedMediaFile(document);
    std::vector<TranscriptDocument> kept = documents_;
    std::erase_if(kept, [&](const TranscriptDocument &candidate) { return candidate.id == id; });
    setDocuments(std::move(kept));
    if (selection_ == id)
        setSelection(documents_.empty() ? QUuid() : documents_.front().id);
}

void AppModel::deleteOwnedMediaFile(const TranscriptDocument &document) {
    if (!document.sourceURL || !document.sourceURL->isLocalFile())
        return;
    const QStringList owned{mediaDirectory(), paths().recoverableRecordingsDirectory()};
    if (const auto file = LibraryFiles::ownedRegularFile(document.sourceURL->toLocalFile(), owned))
        QFile::remove(*file);
}

void AppModel::assignSpeaker(const QUuid &segmentID, const QString &label) {
    if (selection_.isNull())
        return;
    const TranscriptDocument *selected = document(selection_);
    if (!selected || std::none_of(selected->segments.begin(), selected->segments.end(),
                                  [&](const TranscriptSegment &segment) { return segment.id == segmentID; }))
        return;
    modifyDocument(selection_, [&](TranscriptDocument &document) {
        for (auto &segment : document.segments) {
            if (segment.id == segmentID) {
                segment.speaker = label;
                break;
            }
        }
    });
}

void AppModel::updateSegmentText(const QString &text, const QUuid &segmentID, const QUuid &documentID) {
    modifyDocument(documentID, [&](TranscriptDocument &document) { document.updateSegmentText(segmentID, text); });
}

std::optional<QString> AppModel::segmentText(const QUuid &segmentID, const QUuid &documentID) const {
    const TranscriptDocument *found = document(documentID);
    if (!found)
        return std::nullopt;
    for (const auto &segment : found->segments) {
        if (segment.id == segmentID)
            return segment.text;
    }
    return std::nullopt;
}

void AppModel::deleteSegment(const QUuid &segmentID, const QUuid &documentID) {
    const QUuid target = documentID.isNull() ? selection_ : documentID;
    if (target.isNull())
        return;
    modifyDocument(target, [&](TranscriptDocument &document) {
        const std::size_t before = document.segments.size();
        std::erase_if(document.segments, [&](const TranscriptSegment &segment) { return segment.id == segmentID; });
        if (document.segments.size() != before)
            document.summaries.reset();
    });
}

void AppModel::renameSpeaker(const QString &currentLabel, const QString &newLabel) {
    if (selection_.isNull())
        return;
    const QUuid renamed = selection_;
    if (modifyDocument(renamed, [&](TranscriptDocument &document) { document.renameSpeaker(currentLabel, newLabel); }))
        emit speakerRenamed(renamed, currentLabel, newLabel);
}

void AppModel::renameDocument(const QString &title) {
    if (!selection_.isNull())
        modifyDocument(selection_, [&](TranscriptDocument &document) { document.title = title; });
}

} // namespace quillon
