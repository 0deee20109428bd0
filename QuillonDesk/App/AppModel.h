#pragma once

#include "QuillonDesk/App/AppServices.h"
#include "QuillonDesk/App/AppStatus.h"
#include "QuillonDesk/App/RoadStatuses.h"
#include "QuillonDesk/Model/AITextEngine.h"
#include "QuillonDesk/Model/ExportFormat.h"
#include "QuillonDesk/Model/SummaryExportFormat.h"
#include "QuillonDesk/Model/SummaryStyle.h"
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Model/TranscriptionEngine.h"
#include "VentrixCore/Core/Cancellation.h"

#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <vector>

namespace quillon {

class DocumentStore;
class ImportQueue;
class RoadTask;
struct ProofreadingSuggestion;

/// The one application model: all transcripts, the selection, the status shown to the user, the
/// presentation flags of the dialogs and sheets, the user's engine and language choices, the job
/// of the moment and the eleven services.
///
/// Threads: every field is read and written on the GUI thread only (no locks). Commands marked
/// "GUI thread" return at once; long work (imports, the live stop, exports) runs as a road on a
/// worker thread that reaches the model only through `onMain`. Commands marked "worker thread"
/// block until their job ends and are called by the sheets from their own worker threads, never
/// from the GUI thread. `shutdown` (run at quit and by the destructor) stops and joins every road
/// and writes every pending store change before it returns.
///
/// Every change of `documents`, whole or in place, saves the whole list. Changes made while a
/// write runs wait as one snapshot of the newest list, so the file always ends at the last change.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<quillon::TranscriptDocument> documents READ documents WRITE setDocuments NOTIFY
                   documentsChanged)
    Q_PROPERTY(QUuid selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(quillon::AppStatus status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(bool isImporterPresented READ isImporterPresented WRITE setImporterPresented NOTIFY
                   importerPresentedChanged)
    Q_PROPERTY(bool isStartingLive READ isStartingLive WRITE setStartingLive NOTIFY startingLiveChanged)
    Q_PROPERTY(bool isStoppingLive READ isStoppingLive WRITE setStoppingLive NOTIFY stoppingLiveChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString selectedLanguageCode READ selectedLanguageCode WRITE setSelectedLanguageCode NOTIFY
                   selectedLanguageCodeChanged)
    Q_PROPERTY(bool preferAutomaticLanguage READ preferAutomaticLanguage WRITE setPreferAutomaticLanguage NOTIFY
                   preferAutomaticLanguageChanged)
    Q_PROPERTY(quillon::ExportFormat exportFormat READ exportFormat WRITE setExportFormat NOTIFY exportFormatChanged)
    Q_PROPERTY(bool isExportPresented READ isExportPresented WRITE setExportPresented NOTIFY exportPresentedChanged)
    Q_PROPERTY(bool isSummaryPresented READ isSummaryPresented WRITE setSummaryPresented NOTIFY
                   summaryPresentedChanged)
    Q_PROPERTY(bool isSpeechAudioExportPresented READ isSpeechAudioExportPresented WRITE
                   setSpeechAudioExportPresented NOTIFY speechAudioExportPresentedChanged)
    Q_PROPERTY(bool isProofreadingPresented READ isProofreadingPresented WRITE setProofreadingPresented NOTIFY
                   proofreadingPresentedChanged)
    Q_PROPERTY(quillon::SummaryStyle selectedSummaryStyle READ selectedSummaryStyle WRITE setSelectedSummaryStyle
                   NOTIFY selectedSummaryStyleChanged)
    Q_PROPERTY(quillon::AITextEngine aiTextEngine READ aiTextEngine WRITE setAITextEngine NOTIFY aiTextEngineChanged)
    Q_PROPERTY(quillon::TranscriptionEngine transcriptionEngine READ transcriptionEngine WRITE
                   setTranscriptionEngine NOTIFY transcriptionEngineChanged)
    Q_PROPERTY(bool hasCurrentTask READ hasCurrentTask NOTIFY currentTaskChanged)
    Q_PROPERTY(QUuid liveDocumentID READ liveDocumentID WRITE setLiveDocumentID NOTIFY liveDocumentIDChanged)
    Q_PROPERTY(bool isRecordingLive READ isRecordingLive NOTIFY liveRecordingChanged)
    Q_PROPERTY(bool isWorkRunning READ isWorkRunning NOTIFY workRunningChanged)

public:
    using Status = AppStatus;

    /// Start-up: the fields' first values, the services (taken over from `services`), the engine
    /// choices from the settings, the recognition language, the media folder and the store.
    /// Never fails. GUI thread.
    explicit AppModel(AppServices services, QObject *parent = nullptr);
    ~AppModel() override;

    // Observable fields. Assigning the current value stores it without a change signal; the
    // change effects (store write, settings write, pausing playback) run on every assignment.
    const std::vector<TranscriptDocument> &documents() const { return documents_; }
    void setDocuments(std::vector<TranscriptDocument> documents);
    /// The shown document; a null QUuid means none.
    QUuid selection() const { return selection_; }
    void setSelection(const QUuid &selection);
    /// What the window shows: the last failure (or anything else set on behalf of no road) until
    /// it is dismissed or a road shows new progress; else the status of the newest road that
    /// still runs; `idle` only when none runs.
    const Status &status() const { return status_; }
    /// Sets the status on behalf of no road (a cancel, a dismissed alert, the store, a report of
    /// the GUI thread). `idle` lets the running roads show again.
    void setStatus(const Status &status);
    /// Sets the status of the road named `owner` (RoadStatuses): progress keeps that road's own
    /// entry; `idle` ends it; a failure ends it and shows. A road that ends never hides another
    /// road that still runs, nor a failure shown since.
    void setRoadStatus(const QUuid &owner, const Status &status);
    /// Work runs: a road still has its status, the status itself says so, or a live recording
    /// runs. Everything that offers Cancel, shows progress or holds back the engine choices while
    /// work runs follows this.
    bool isWorkRunning() const { return workRunning_; }
    bool isImporterPresented() const { return isImporterPresented_; }
    void setImporterPresented(bool presented);
    bool isStartingLive() const { return isStartingLive_; }
    void setStartingLive(bool starting);
    bool isStoppingLive() const { return isStoppingLive_; }
    void setStoppingLive(bool stopping);
    const QString &searchText() const { return searchText_; }
    void setSearchText(const QString &text);
    const QString &selectedLanguageCode() const { return selectedLanguageCode_; }
    void setSelectedLanguageCode(const QString &code);
    bool preferAutomaticLanguage() const { return preferAutomaticLanguage_; }
    void setPreferAutomaticLanguage(bool automatic);
    ExportFormat exportFormat() const { return exportFormat_; }
    void setExportFormat(ExportFormat format);
    bool isExportPresented() const { return isExportPresented_; }
    void setExportPresented(bool presented);
    bool isSummaryPresented() const { return isSummaryPresented_; }
    void setSummaryPresented(bool presented);
    bool isSpeechAudioExportPresented() const { return isSpeechAudioExportPresented_; }
    void setSpeechAudioExportPresented(bool presented);
    bool isProofreadingPresented() const { return isProofreadingPresented_; }
    void setProofreadingPresented(bool presented);
    SummaryStyle selectedSummaryStyle() const { return selectedSummaryStyle_; }
    void setSelectedSummaryStyle(SummaryStyle style);
    AITextEngine aiTextEngine() const { return aiTextEngine_; }
    /// Also writes "ai.textEngine" to the settings.
    void setAITextEngine(AITextEngine engine);
    TranscriptionEngine transcriptionEngine() const { return transcriptionEngine_; }
    /// Also writes "transcription.engine" to the settings.
    void setTranscriptionEngine(TranscriptionEngine engine);
    /// The running (or last) import.
    bool hasCurrentTask() const { return currentTask_ != nullptr; }
    std::shared_ptr<RoadTask> currentTask() const { return currentTask_; }
    /// The document being recorded live; null when none.
    QUuid liveDocumentID() const { return liveDocumentID_; }
    void setLiveDocumentID(const QUuid &id);
    /// A live recording runs: a live document is being recorded, or the microphone records (until
    /// the live command stops it); not while a start or a stop is under way. Everything the window
    /// says about recording follows this, never `status`, which the other roads write meanwhile.
    bool isRecordingLive() const { return !liveRecording_.isIdle(); }
    /// `recording`, `recordingWithoutPreview` once the preview recognition has ended, or `idle`
    /// when no live recording runs.
    const Status &liveRecordingStatus() const { return liveRecording_; }

    // The services, created once and held for the model's life.
    SpeechService &speechService() const { return *services_.speech; }
    WhisperService &whisperService() const { return *services_.whisper; }
    SpeakerDiarizationService &speakerService() const { return *services_.speakers; }
    SummaryService &summaryService() const { return *services_.summary; }
    PlaybackService &playbackService() const { return *services_.playback; }
    AudioExportService &audioExportService() const { return *services_.audioExport; }
    NeuralSpeechService &neuralSpeechService() const { return *services_.neuralSpeech; }
    KokoroSpeechService &kokoroSpeechService() const { return *services_.kokoroSpeech; }
    VoiceSampleLibrary &voiceSampleLibrary() const { return *services_.voiceSamples; }
    ProofreadingService &proofreadingService() const { return *services_.proofreading; }
    LocalLanguageModelService &localLanguageModelService() const { return *services_.localLanguageModel; }

    const AppPaths &paths() const { return services_.paths; }
    /// "<data folder>/transcripts.json".
    QString storePath() const { return services_.paths.storePath(); }
    /// "<data folder>/Media".
    QString mediaDirectory() const { return services_.paths.mediaDirectory(); }

    // Queries, computed anew on every call. GUI thread.
    /// The first document whose id is `selection`; none when nothing is selected or it is gone.
    std::optional<TranscriptDocument> selectedDocument() const;
    /// The documents whose title or joined segment texts contain `searchText`, ignoring case.
    std::vector<TranscriptDocument> filteredDocuments() const;
    /// The search rule: the title, or else the segment texts joined by two line feeds, contains
    /// `searchText` ignoring case.
    static bool documentMatches(const TranscriptDocument &document, const QString &searchText);
    /// The first document with `id`, or null. The pointer is valid until `documents` next changes.
    const TranscriptDocument *document(const QUuid &id) const;

    /// Keeps segment ids and speakers stable while results replace a transcript.
    static std::vector<TranscriptSegment> carryOverSegmentIdentities(const std::vector<TranscriptSegment> &previous,
                                                                     const std::vector<TranscriptSegment> &updated);
    /// Sorts locale identifiers by their own display name (stable, plain code-point order).
    static void sortLocalesByDisplayName(QStringList &locales);
    /// The recognition language for the preferred languages among the (sorted) supported ones.
    static QString chooseDefaultLanguageCode(const QStringList &preferredLanguages, const QStringList &supportedLocales);

    // Document store. GUI thread.
    /// Queues a write of the whole list as it is now.
    void saveDocuments();
    /// Why the newest finished write of the store failed; none when it succeeded (or nothing was
    /// written yet). Any thread.
    std::optional<QString> lastStoreWriteFailure() const;
    /// Why changes made since the store was last loaded or written are not on disk; none when
    /// there are none. Asked once the pending writes have ended (after `shutdown`).
    std::optional<QString> unsavedChangesFailure() const;
    /// Live recordings that fit neither "Media" nor "Recoverable Live Recordings": each stays where
    /// it was recorded, outside the data folder, with its document pointing at it.
    struct UnsavedRecordings {
        /// Why the first of them could not be moved into the data folder.
        QString reason;
        QStringList paths;
    };
    /// The recordings that quitting could not move into the data folder; none when every recording
    /// is in it. Asked once the roads have ended (after `shutdown`).
    const std::optional<UnsavedRecordings> &unsavedRecordings() const { return unsavedRecordings_; }
    /// Changes the first document with `id` in place and saves once; false (nothing saved) when
    /// no document has that id. Times that are not finite are set to 0 on the way in.
    bool modifyDocument(const QUuid &id, const std::function<void(TranscriptDocument &)> &change);

    // Import (GUI thread). Imports the files one after another in a new current task; while an
    // import runs, the files join the end of its list. An empty list does nothing.
    void importFiles(const QStringList &paths);
    /// The files given to the running import that wait for their turn (no document of theirs
    /// exists yet), in the order they will be imported. Cancelling the import drops them.
    QStringList waitingImports() const;
    /// Copies `source` into `mediaDirectory` as "Import-<document id>[.<extension>]", replacing a
    /// copy of that name only once the new copy is complete. Any thread; throws on failure, and
    /// ventrix::CancellationError (nothing left behind) once `stop` is requested.
    static QString copyMediaIntoLibrary(const QString &source, const QUuid &documentID, const QString &mediaDirectory,
                                        std::stop_token stop = {});

    // Live transcription (GUI thread).
    /// Starts a live recording when none runs, else stops it; does nothing while starting or stopping.
    void toggleLiveTranscription();
    /// The installed Whisper model a new live document will be finalized with, or none.
    std::optional<QString> preferredWhisperModelForFinalization() const;

    // Cancellation, deletion and edits (GUI thread; unknown ids do nothing).
    void cancelAllWork();
    void deleteDocuments(const TranscriptDocument &document);
    /// Deletes the document's media file when it is a regular file inside "Media" or
    /// "Recoverable Live Recordings"; anything else is left alone.
    void deleteOwnedMediaFile(const TranscriptDocument &document);
    void assignSpeaker(const QUuid &segmentID, const QString &label);
    void updateSegmentText(const QString &text, const QUuid &segmentID, const QUuid &documentID);
    std::optional<QString> segmentText(const QUuid &segmentID, const QUuid &documentID) const;
    /// A null `documentID` means the selected document.
    void deleteSegment(const QUuid &segmentID, const QUuid &documentID = {});
    void renameSpeaker(const QString &currentLabel, const QString &newLabel);
    void renameDocument(const QString &title);

    // Summaries and proofreading.
    /// GUI thread: the selected transcript's plain text onto the clipboard.
    void copyTranscriptToPasteboard();
    /// GUI thread: opens the summary sheet for a selected document with segments.
    void presentSummary(SummaryStyle style);
    /// GUI thread: opens the proofreading sheet for a selected document with segments.
    void presentProofreading();
    /// Worker thread: the review's suggestions, or none when the document is gone or the review
    /// failed (the service's `lastError` then says why).
    std::optional<std::vector<ProofreadingSuggestion>> runProofreading(const QUuid &documentID,
                                                                       std::stop_token stopToken);
    /// GUI thread: applies the accepted corrections to segments whose text is still the text that
    /// was reviewed; corrections of segments edited since are skipped and reported in the status.
    void applyProofreadingSuggestions(const std::vector<ProofreadingSuggestion> &suggestions,
                                      const QUuid &documentID);
    /// Worker thread: generates a summary and stores it in the document when it is still there;
    /// none on failure (the service's `lastError` says why).
    std::optional<QString> generateSummary(const QUuid &documentID, SummaryStyle style,
                                           std::optional<int> targetWordCount,
                                           const std::optional<QString> &outputLanguageCode,
                                           std::stop_token stopToken);
    /// GUI thread: stores the edited summary, renders it and asks where to save it (modal). A file
    /// that cannot be written is reported through `exportFailed`.
    void exportSummary(const QString &text, const QUuid &documentID, SummaryStyle style,
                       std::optional<int> targetWordCount, const std::optional<QString> &outputLanguageCode,
                       SummaryExportFormat format);

    // Media and audio exports.
    /// GUI thread: asks for a media file and makes a library copy of it the document's media.
    void reconnectMedia(const QUuid &documentID);
    /// GUI thread: asks for a destination and exports the selected document's audio as M4A on a
    /// road of its own, beside an import or a recording; refused through `exportFailed` while the
    /// audio export service writes another file.
    void exportOriginalAudio();
    /// GUI thread: downloads the speaker models on a road of its own (an import goes on beside
    /// it); the speaker service reports progress and failure. Returns at once.
    void downloadSpeakerModel();
    /// Worker thread: speaks the corrected text with system voices; true when the file was written.
    bool exportSpeechAudio(const QUuid &documentID, const QMap<QString, QString> &voiceIDsBySpeaker, float rate,
                           std::stop_token stopToken);
    /// Worker thread: speaks the corrected text with voice samples; true when the file was written.
    bool exportNeuralSpeechAudio(const QUuid &documentID, const QMap<QString, QUuid> &sampleIDsBySpeaker,
                                 const QString &languageCode, std::stop_token stopToken);
    /// Worker thread: speaks the corrected text with the Swedish voices; true when the file was written.
    bool exportKokoroSpeechAudio(const QUuid &documentID, const QMap<QString, QString> &voiceIDsBySpeaker,
                                 double speed, std::stop_token stopToken);

    /// GUI thread: runs `body` on a road of its own, for the work a sheet or the settings window
    /// starts (a review, a summary, a speech export, a download, an installation). The road
    /// outlives the window that started it, stops with the application-wide Cancel, and is
    /// stopped and joined at quit like every road. Null (nothing started) once quitting began.
    std::shared_ptr<RoadTask> startViewRoad(std::function<void(std::stop_token)> body);

    /// Stops every road and waits for it (running the GUI thread's events meanwhile, so a road
    /// waiting in `onMain` can finish), gives the files the roads still held to their documents
    /// (moving live recordings into the data folder where it has room: see `unsavedRecordings`),
    /// then writes every pending store change, trying changes whose write failed once more.
    /// Idempotent until `resumeAfterRefusedQuit`.
    void shutdown();
    /// GUI thread: the user went back from a quit that could not write the changes (to remove the
    /// cause and quit again). The model takes work again; the roads that quitting ended stay ended.
    void resumeAfterRefusedQuit();

    /// Runs `fn` on the GUI thread and returns its result: directly when called there, else by a
    /// blocking hop. Throws `ventrix::CancellationError` once the model is shutting down.
    template <typename Fn> auto onMain(Fn &&fn) -> std::invoke_result_t<Fn &>;

    /// The outside interfaces, for the roads and sheets.
    FileChooser &fileChooser() const { return *services_.fileChooser; }
    Clipboard &clipboard() const { return *services_.clipboard; }
    const AppServices &services() const { return services_; }

signals:
    void documentsChanged();
    /// One document was changed in place (also announced by documentsChanged).
    void documentChanged(const QUuid &id);
    void selectionChanged();
    void statusChanged();
    void importerPresentedChanged();
    void startingLiveChanged();
    void stoppingLiveChanged();
    void searchTextChanged();
    void selectedLanguageCodeChanged();
    void preferAutomaticLanguageChanged();
    void exportFormatChanged();
    void exportPresentedChanged();
    void summaryPresentedChanged();
    void speechAudioExportPresentedChanged();
    void proofreadingPresentedChanged();
    void selectedSummaryStyleChanged();
    void aiTextEngineChanged();
    void transcriptionEngineChanged();
    void currentTaskChanged();
    void liveDocumentIDChanged();
    /// `isRecordingLive` or `liveRecordingStatus` changed.
    void liveRecordingChanged();
    void workRunningChanged();
    void waitingImportsChanged();
    /// The user renamed a speaker throughout a document (`renameSpeaker`), so that recognition
    /// still running on it names the speaker so too.
    void speakerRenamed(const QUuid &documentID, const QString &currentLabel, const QString &newLabel);
    /// A transcript or summary file could not be written, or an audio export could not start;
    /// `message` says why. Reported on its own, never as the status: none of these is a road,
    /// and the status belongs to the work that runs meanwhile.
    void exportFailed(const QString &message);

private:
    friend class ImportRoad;
    friend class LiveRoad;
    friend class MediaRoad;
    friend class ReviewRoad;

    template <typename T> bool assign(T &field, const T &value, void (AppModel::*changed)());
    void setCurrentTask(std::shared_ptr<RoadTask> task);
    /// The live session's preview recognition ended; the recording goes on.
    void setLivePreviewLost();
    /// Brings `liveRecordingStatus` up to date with the live fields and the microphone.
    void refreshLiveRecording();
    /// Brings `status` and `isWorkRunning` up to date with the roads' statuses.
    void refreshStatus();
    /// Starts `body` on a new worker thread, tracked for shutdown.
    std::shared_ptr<RoadTask> startRoad(std::function<void(std::stop_token)> body);
    void loadStore();
    /// Pauses playback unless the player holds the document now selected.
    void pausePlaybackUnlessShowing(const QUuid &selection);
    /// Stops a running local language model (part of cancelAllWork).
    void cancelLanguageModel();
    bool isShuttingDown() const { return shuttingDown_.load(); }
    /// Any thread: what a road still had to do with a file when quitting refused its `onMain`
    /// (give a moved recording or a finished copy to its document). `shutdown` runs it on the GUI
    /// thread once every road has ended, before the last write of the store.
    void finishAtQuit(std::function<void()> work);

    AppServices services_;
    std::unique_ptr<DocumentStore> store_;
    std::vector<std::shared_ptr<RoadTask>> roads_;
    std::atomic<bool> shuttingDown_ = false;
    std::mutex quitWorkMutex_;
    std::vector<std::function<void()>> quitWork_;

    std::vector<TranscriptDocument> documents_;
    QUuid selection_;
    Status status_;
    bool isImporterPresented_ = false;
    bool isStartingLive_ = false;
    bool isStoppingLive_ = false;
    QString searchText_;
    QString selectedLanguageCode_;
    bool preferAutomaticLanguage_ = false;
    ExportFormat exportFormat_ = ExportFormat::txt;
    bool isExportPresented_ = false;
    bool isSummaryPresented_ = false;
    bool isSpeechAudioExportPresented_ = false;
    bool isProofreadingPresented_ = false;
    SummaryStyle selectedSummaryStyle_ = SummaryStyle::shortBrief;
    AITextEngine aiTextEngine_ = AITextEngine::downloaded;
    TranscriptionEngine transcriptionEngine_ = TranscriptionEngine::apple;
    std::shared_ptr<RoadTask> currentTask_;
    /// The newest import's list of files and its road, which files given meanwhile join.
    std::shared_ptr<ImportQueue> importQueue_;
    std::weak_ptr<RoadTask> importRoad_;
    QUuid liveDocumentID_;
    /// The road that transcribes the newest stopped live recording, and that recording's document.
    std::weak_ptr<RoadTask> liveFinalization_;
    QUuid liveFinalizationDocument_;
    std::optional<UnsavedRecordings> unsavedRecordings_;
    /// The statuses of the roads that run.
    RoadStatuses roadStatuses_;
    /// The status set on behalf of no road; anything but `idle` shows over the roads'.
    Status unownedStatus_;
    bool workRunning_ = false;
    bool livePreviewLost_ = false;
    Status liveRecording_;
};

template <typename Fn> auto AppModel::onMain(Fn &&fn) -> std::invoke_result_t<Fn &> {
    using Result = std::invoke_result_t<Fn &>;
    if (QThread::currentThread() == thread())
        return fn();
    if (isShuttingDown())
        throw ventrix::CancellationError();
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    QMetaObject::invokeMethod(
        this,
        [&] {
            try {
                if constexpr (std::is_void_v<Result>)
                    fn();
                else
                    result.emplace(fn());
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<Result>)
        return std::move(*result);
}

} // namespace quillon

Q_DECLARE_METATYPE(std::vector<quillon::TranscriptDocument>)
Q_DECLARE_METATYPE(quillon::ExportFormat)
Q_DECLARE_METATYPE(quillon::SummaryStyle)
Q_DECLARE_METATYPE(quillon::AITextEngine)
Q_DECLARE_METATYPE(quillon::TranscriptionEngine)
