#pragma once

#include "QuillonDesk/Model/TranscriptSegment.h"
#include "QuillonDesk/Services/MicrophoneAuthorization.h"
#include "platform/speech/SpeechAuthorization.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace platform::media {
class AudioInput;
class AudioInputBackend;
class AudioFileWriter;
} // namespace platform::media

namespace platform::speech {
class SpeechAudioBufferRecognitionRequest;
class SpeechRecognizer;
class SpeechRecognitionTask;
struct SpeechTranscription;
} // namespace platform::speech

namespace quillon {

/// The bridge to the system recognizer: whole-file transcription, and live capture from the
/// microphone into a private recording file with a running preview transcript and a level meter.
///
/// Threads: `isRecording` and `meterLevel` change on the GUI thread only, and every handler given
/// to the service (`onUpdate`, `onPreview`, `onLevel`, `onPreviewFailure`) is called on the GUI
/// thread. `transcribeFile` blocks until the recognition ends, so roads call it on their worker
/// thread; the live operations and `cancelLive` may be called from any thread and return quickly.
/// The few fields that several threads reach (the recognition tasks, the live session) sit behind
/// one private lock, held only to copy or swap them.
///
/// The recognizer never leaves this computer, whatever a request asks for: nothing of the user's is
/// sent anywhere.
class SpeechService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(float meterLevel READ meterLevel NOTIFY meterLevelChanged)

public:
    /// The whole transcript so far (new ids every call), the time it covers in seconds (end of the
    /// last word) and whether the recognizer calls it final.
    using UpdateHandler = std::function<void(const QList<TranscriptSegment> &segments, double coveredTime, bool isFinal)>;
    /// The whole preview transcript so far and the seconds since recording started.
    using PreviewHandler = std::function<void(const QList<TranscriptSegment> &segments, double elapsed)>;
    /// Seconds of audio recorded so far and the input level (0.03 to 1).
    using LevelHandler = std::function<void(double recordedSeconds, float level)>;
    /// The error with which the preview recognition ended; recording goes on.
    using PreviewFailureHandler = std::function<void(std::exception_ptr error)>;
    using RecognizerFactory = std::function<std::shared_ptr<platform::speech::SpeechRecognizer>(const QString &locale)>;

    /// A finished live recording as `stopLive` hands it over.
    struct LiveRecording {
        QString path;
        /// Why the file stopped taking audio, when it did: the first write error of the session
        /// (a full disk, a size limit). The file then holds only the audio recorded before it.
        std::optional<QString> writeFailure;
        /// The seconds of audio in the file.
        double recordedSeconds = 0;
    };

    /// The outside interfaces the service uses; an empty member means the system's own.
    struct Dependencies {
        RecognizerFactory recognizerFactory;
        std::shared_ptr<platform::speech::SpeechAuthorization> speechAuthorization;
        std::shared_ptr<MicrophoneAuthorization> microphoneAuthorization;
        std::shared_ptr<platform::media::AudioInputBackend> audioInputBackend;
        /// Folder below which the private folder of live recordings is made; the system's
        /// temporary folder when empty.
        QString temporaryRoot;
    };

    explicit SpeechService(Dependencies dependencies = {}, QObject *parent = nullptr);
    ~SpeechService() override;

    bool isRecording() const { return isRecording_; }
    float meterLevel() const { return meterLevel_; }

    // ---- File transcription --------------------------------------------------------------------

    /// Transcribes the audio file at `path` in `locale`, reporting every result through `onUpdate`
    /// (on the GUI thread); returns after the final result has been handed to `onUpdate`. Throws
    /// SpeechServiceError (permission, recognizer), the recognizer's SpeechRecognitionError (for
    /// instance an unreadable file), or ventrix::CancellationError when `stop` is requested or
    /// `cancelLive` ends it. Each call is a recognition of its own: calls that run at the same time
    /// (an import and a live recording's finalization) never end one another.
    virtual void transcribeFile(const QString &path, const QString &locale, bool preferOnDevice, UpdateHandler onUpdate,
                                std::stop_token stop = {});

    /// True when speech recognition is allowed (always on Linux); asks when undecided.
    virtual bool requestSpeechAuthorization();

    // ---- Live capture ----------------------------------------------------------------------------

    /// Starts recording the default input into a new private "Quillon-Live-<UUID>.caf" file with a
    /// live preview. Stops a session that still runs first (and deletes its file). Throws
    /// SpeechServiceError (permissions, recognizer, no microphone), or the file or device error.
    virtual void startLive(const QString &locale, PreviewHandler onPreview, LevelHandler onLevel,
                           PreviewFailureHandler onPreviewFailure);
    /// Ends the session and returns the recorded file (left in place) with what it holds, or none
    /// when nothing was recording. With `finishRecognition` the preview task is finished rather
    /// than released.
    virtual std::optional<LiveRecording> stopLive(bool finishRecognition = true);
    /// Ends the session, cancels every running recognition (the live preview and every file
    /// transcription) and deletes the recording. This is the user's Cancel of all work.
    virtual void cancelLive();
    /// Ends the live session, if one runs, and deletes its recording; file transcriptions go on.
    void discardLive();
    /// True when microphone access is allowed (always on Linux); asks when undecided.
    virtual bool requestMicrophoneAccess();
    /// The two permissions as they stand now, without asking.
    MicrophoneAuthorization::Status microphoneAuthorizationStatus() const;
    platform::speech::SpeechAuthorizationStatus speechAuthorizationStatus() const;

    // ---- Plain functions ---------------------------------------------------------------------------

    /// Cuts the recognizer's words into segments: after a pause of more than 1.1 s, after a word
    /// ending a sentence, or at 32 words; each lasts at least 0.3 s, speaker "Speaker 1".
    static QList<TranscriptSegment> makeSegments(const platform::speech::SpeechTranscription &transcription);
    /// The meter's level of one captured buffer: the root mean square of every 8th sample of the
    /// first channel, times 9, between 0.03 and 1.
    static float inputLevel(const float *samples, uint32_t frames);
    /// The locale's name for itself (see RecognitionLanguage::displayName).
    static QString languageDisplayName(const QString &localeIdentifier);
    /// The locales the system recognizer has models for.
    static QStringList supportedLocales();

    /// The folder live recordings are written to (created private on first use).
    QString liveRecordingFolder() const;

signals:
    void isRecordingChanged(bool isRecording);
    void meterLevelChanged(float meterLevel);

private:
    struct FileCall;
    struct LiveSession;

    void setIsRecording(bool value);
    void setMeterLevel(float value);
    /// Shows whether a session records now (and a zero meter when none does).
    void showRecordingState();
    std::shared_ptr<platform::speech::SpeechRecognizer> makeRecognizer(const QString &locale) const;
    /// Clears the file slot when it still holds `call`.
    void releaseFileCall(const std::shared_ptr<FileCall> &call);
    /// Ends a file call as cancelled: its task is cancelled and its handlers touch nothing more.
    void abandon(const std::shared_ptr<FileCall> &call);
    bool isCurrentSession(const QUuid &sessionID) const;
    double secondsSinceLiveStart() const;
    void dropPreviewTask(const QUuid &sessionID);
    /// Tears a session down and returns its recording. `finish` finishes the preview task,
    /// otherwise it is cancelled.
    std::optional<LiveRecording> endSession(std::unique_ptr<LiveSession> session, bool finish);

    Dependencies dependencies_;
    bool isRecording_ = false;
    float meterLevel_ = 0;

    mutable std::mutex lock_;
    /// The running file transcriptions, each ended only by its own stop token or `cancelLive`.
    std::vector<std::shared_ptr<FileCall>> fileCalls_;
    std::unique_ptr<LiveSession> live_;
    std::optional<QUuid> liveSessionID_;
    std::optional<std::chrono::steady_clock::time_point> liveStartedAt_;
};

} // namespace quillon
