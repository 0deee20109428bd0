/*
 * Turns speech into transcript segments in two ways: a blocking file transcription, and a live
 * session that records the microphone to a file while showing a preview. Both hand recognizer
 * callbacks to the GUI thread through MainThread::post and guard the service with a QPointer.
 * transcribeFile parks its worker on a FileCall until the handler on the GUI thread resumes it
 * with success or an error, and cancelLive abandons every pending call. A live session sits in
 * live_ under lock_ with a fresh id; late callbacks check that id through isCurrentSession and are
 * dropped once stopLive, discardLive or cancelLive has cleared it. endSession tears a session down
 * in a fixed order and reports the recording.
 */
#include "QuillonDesk/Services/SpeechService.h"

#include "QuillonDesk/Services/MainThread.h"
#include "QuillonDesk/Services/PrivateFolder.h"
#include "QuillonDesk/Services/RecognitionLanguage.h"
#include "QuillonDesk/Services/SpeechServiceError.h"
#include "VentrixCore/Core/Cancellation.h"
#include "platform/media/AudioFileWriter.h"
#include "platform/media/AudioInput.h"
#include "platform/speech/SpeechAuthorization.h"
#include "platform/speech/SpeechRecognizer.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <vector>

namespace quillon {

using platform::speech::SpeechRecognitionError;
using platform::speech::SpeechRecognitionResult;

namespace {

// Frames per buffer the input is asked to deliver.
constexpr uint32_t tapBufferFrames = 1024;
// A gap longer than this, from one word's end to the next word's start, begins a new segment.
constexpr double segmentPause = 1.1;
// A segment ends once it holds this many words, even in mid-sentence.
constexpr int segmentWordCap = 32;
// A segment shorter than this is stretched to this length.
constexpr double segmentMinimumLength = 0.3;
// inputLevel multiplies the root mean square by the gain and then clamps the result between the
// floor and the cap.
constexpr float meterGain = 9.0f;
constexpr float meterFloor = 0.03f;
constexpr float meterCap = 1.0f;

/// The recognizer's error as the service's callers see it: its own cancel is a cancellation.
std::exception_ptr callerError(const SpeechRecognitionError &error) {
    // Turning the recognizer's own cancel into CancellationError lets callers treat it like a stop
    // they asked for.
    if (error.isCancellation()) return std::make_exception_ptr(ventrix::CancellationError());
    return std::make_exception_ptr(error);
}

} // namespace

/// One call of transcribeFile: the worker waits on it, the GUI thread's result handling ends it.
struct SpeechService::FileCall {
    // Guards resumed and error between the GUI thread's resume and the waiting worker.
    std::mutex lock;
    // The _any variant lets the wait also end on a std::stop_token.
    std::condition_variable_any ended;
    bool resumed = false;
    std::exception_ptr error;
    /// Set when its stop token, `cancelLive` or the service's end ended the call: its handlers
    /// then touch nothing.
    std::atomic<bool> abandoned{false};
    std::shared_ptr<platform::speech::SpeechRecognitionTask> task;

    // Only the first resume counts, whether it comes from a final result, an error or an abandon,
    // so the worker sees exactly one outcome.
    void resume(std::exception_ptr failure) {
        {
            std::lock_guard guard(lock);
            if (resumed) return;
            resumed = true;
            error = std::move(failure);
        }
        // Notified outside the lock, so the woken worker can take the lock at once.
        ended.notify_all();
    }
};

/// What went wrong writing the recording file. Only the input's tap changes it; the session reads it
/// once the input has stopped, and the tap with it.
struct RecordingWrites {
    std::optional<QString> failure;
};

// One live recording: the buffer request the tap feeds, the preview task, the file the tap writes,
// and the input that drives both.
struct SpeechService::LiveSession {
    QUuid id;
    QString recordingPath;
    std::shared_ptr<platform::speech::SpeechAudioBufferRecognitionRequest> request;
    std::shared_ptr<platform::speech::SpeechRecognitionTask> task;
    std::shared_ptr<platform::media::AudioFileWriter> file;
    std::shared_ptr<RecordingWrites> writes = std::make_shared<RecordingWrites>();
    // Owned only by the session; stopping it is the first step of endSession.
    std::unique_ptr<platform::media::AudioInput> input;
};

// Missing authorizations are replaced with the system's and an empty temporary root with the
// system temp folder. The audio input backend is not filled here; startLive fills it on first use.
SpeechService::SpeechService(Dependencies dependencies, QObject *parent) : QObject(parent), dependencies_(std::move(dependencies)) {
    if (!dependencies_.speechAuthorization) dependencies_.speechAuthorization = platform::speech::SpeechAuthorization::system();
    if (!dependencies_.microphoneAuthorization) dependencies_.microphoneAuthorization = MicrophoneAuthorization::system();
    if (dependencies_.temporaryRoot.isEmpty()) dependencies_.temporaryRoot = QDir::tempPath();
}

SpeechService::~SpeechService() {
    // Nothing may be left waiting for handlers that will no longer run.
    cancelLive();
}

void SpeechService::setIsRecording(bool value) {
    if (isRecording_ == value) return;
    isRecording_ = value;
    emit isRecordingChanged(value);
}

void SpeechService::setMeterLevel(float value) {
    if (meterLevel_ == value) return;
    meterLevel_ = value;
    emit meterLevelChanged(value);
}

std::shared_ptr<platform::speech::SpeechRecognizer> SpeechService::makeRecognizer(const QString &locale) const {
    // A factory given in the dependencies replaces the platform recognizer. Either one may return
    // null, which callers treat as unavailable.
    if (dependencies_.recognizerFactory) return dependencies_.recognizerFactory(locale);
    return platform::speech::SpeechRecognizer::create(locale.toStdString());
}

// Only an undetermined status prompts the user; denied or restricted fail without asking. The
// return after the switch covers a status outside the enum, as in the microphone check below.
bool SpeechService::requestSpeechAuthorization() {
    using Status = platform::speech::SpeechAuthorizationStatus;
    switch (dependencies_.speechAuthorization->status()) {
    case Status::authorized:
        return true;
    case Status::notDetermined:
        return dependencies_.speechAuthorization->request() == Status::authorized;
    case Status::denied:
    case Status::restricted:
        return false;
    }
    return false;
}

bool SpeechService::requestMicrophoneAccess() {
    using Status = MicrophoneAuthorization::Status;
    switch (dependencies_.microphoneAuthorization->status()) {
    case Status::authorized:
        return true;
    case Status::notDetermined:
        return dependencies_.microphoneAuthorization->requestAccess();
    case Status::denied:
    case Status::restricted:
        return false;
    }
    return false;
}

MicrophoneAuthorization::Status SpeechService::microphoneAuthorizationStatus() const {
    return dependencies_.microphoneAuthorization->status();
}

platform::speech::SpeechAuthorizationStatus SpeechService::speechAuthorizationStatus() const {
    return dependencies_.speechAuthorization->status();
}

// ---- File transcription ---------------------------------------------------------------------------

void SpeechService::transcribeFile(const QString &path, const QString &locale, bool preferOnDevice, UpdateHandler onUpdate,
                                   std::stop_token stop) {
    // Refused on the GUI thread: the handler that ends the wait is posted there, so waiting on
    // that thread would never end.
    if (MainThread::isCurrent()) throw std::logic_error("transcribeFile blocks until recognition ends: call it on a worker thread");
    // A stop requested before the start throws before authorization can prompt.
    ventrix::throwIfCancelled(stop);
    if (!requestSpeechAuthorization()) throw SpeechServiceError(SpeechServiceError::Case::speechPermissionDenied);
    auto recognizer = makeRecognizer(locale);
    if (!recognizer || !recognizer->isAvailable()) throw SpeechServiceError(SpeechServiceError::Case::recognizerUnavailable);

    auto request = std::make_shared<platform::speech::SpeechURLRecognitionRequest>(path.toStdString());
    request->shouldReportPartialResults = true;
    request->taskHint = platform::speech::SpeechRecognitionTaskHint::dictation;
    // Recognition runs on this computer in every case; the preference is kept as asked.
    request->requiresOnDeviceRecognition = preferOnDevice && recognizer->supportsOnDeviceRecognition();

    // Shared by the waiting worker, the GUI-side handler and fileCalls_, so whichever finishes
    // last keeps it alive.
    auto call = std::make_shared<FileCall>();
    QPointer<SpeechService> self(this);
    // Runs on the GUI thread. Each result goes to onUpdate with the time covered so far: a last
    // word at 12.4 lasting 0.6 gives 13.0. A final result or an error removes the call from
    // fileCalls_ before resuming the worker.
    auto handleOnMain = [self, call, onUpdate](std::optional<SpeechRecognitionResult> result, std::optional<SpeechRecognitionError> error) {
        // Late results for an abandoned call are dropped even though the service is still alive.
        if (!self || call->abandoned.load()) return;
        if (result) {
            const auto segments = makeSegments(result->bestTranscription);
            const auto &words = result->bestTranscription.segments;
            const double covered = words.empty() ? 0.0 : words.back().timestamp + words.back().duration;
            if (onUpdate) onUpdate(segments, covered, result->isFinal);
            if (result->isFinal) {
                self->releaseFileCall(call);
                call->resume(nullptr);
            }
        }
        // If one callback brings both a final result and an error, the result's resume comes
        // first, so the error's resume is ignored.
        if (error) {
            self->releaseFileCall(call);
            call->resume(callerError(*error));
        }
    };
    {
        // The task is created under lock_, so abandon, which reads call->task under the same lock,
        // sees either no task or the completed assignment.
        std::lock_guard guard(lock_);
        fileCalls_.push_back(call);
        call->task = recognizer->recognitionTask(
            request, [self, handleOnMain](const SpeechRecognitionResult *result, const SpeechRecognitionError *error) {
                std::optional<SpeechRecognitionResult> resultCopy;
                std::optional<SpeechRecognitionError> errorCopy;
                if (result) resultCopy = *result;
                if (error) errorCopy = *error;
                if (self) MainThread::post(self.data(), [handleOnMain, resultCopy, errorCopy] { handleOnMain(resultCopy, errorCopy); });
            });
    }

    std::unique_lock guard(call->lock);
    // Wakes on a resume or on a stop request; false means the stop came first and no outcome was
    // set.
    const bool ended = call->ended.wait(guard, stop, [&] { return call->resumed; });
    if (!ended) {
        // Unlocked first, because abandon calls resume, which takes call->lock again.
        guard.unlock();
        releaseFileCall(call);
        abandon(call);
        throw ventrix::CancellationError();
    }
    // A cancel by the recognizer itself arrives here as CancellationError, through callerError.
    if (call->error) std::rethrow_exception(call->error);
}

void SpeechService::releaseFileCall(const std::shared_ptr<FileCall> &call) {
    std::lock_guard guard(lock_);
    std::erase(fileCalls_, call);
}

// The flag is set first so that any handler already queued does nothing. The task is then
// cancelled and the worker resumed with a cancellation, which is ignored if an outcome was already
// set.
void SpeechService::abandon(const std::shared_ptr<FileCall> &call) {
    call->abandoned = true;
    std::shared_ptr<platform::speech::SpeechRecognitionTask> task;
    {
        std::lock_guard guard(lock_);
        task = call->task;
    }
    if (task) task->cancel();
    call->resume(std::make_exception_ptr(ventrix::CancellationError()));
}

// Groups the recognizer's words into transcript segments. Example: "Hello" from 0.0 to 0.5,
// "there." from 0.6 to 1.0, and "Next" from 3.0 to 3.4; the period closes a segment from 0.0 to
// 1.0, and "Next", as the last word, forms a segment from 3.0 to 3.4. Each segment is labelled
// "Speaker 1".
QList<TranscriptSegment> SpeechService::makeSegments(const platform::speech::SpeechTranscription &transcription) {
    QList<TranscriptSegment> segments;
    const auto &words = transcription.segments;
    if (words.empty()) return segments;
    double start = words.front().timestamp;
    QStringList texts;
    double confidenceSum = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const auto &word = words[i];
        const QString text = QString::fromStdString(word.substring);
        texts.append(text);
        confidenceSum += word.confidence;
        const double end = word.timestamp + word.duration;
        const bool hasNext = i + 1 < words.size();
        // Measured from this word's end to the next word's start.
        const bool pause = hasNext && words[i + 1].timestamp - end > segmentPause;
        // Looks only at the word's last character; an empty word never ends a sentence.
        const bool sentenceEnd = !text.isEmpty() && QStringLiteral(".!?\u2026").contains(text.back());
        // The last word always closes the open segment, so no word is lost.
        const bool ends = pause || sentenceEnd || texts.size() >= segmentWordCap || !hasNext;
        if (!ends) continue;
        QString joined = texts.join(QLatin1Char(' '));
        // Words are joined with spaces, and then the space before a comma, period, exclamation
        // mark or question mark is removed.
        joined.replace(QStringLiteral(" ,"), QStringLiteral(","))
            .replace(QStringLiteral(" ."), QStringLiteral("."))
            .replace(QStringLiteral(" !"), QStringLiteral("!"))
            .replace(QStringLiteral(" ?"), QStringLiteral("?"));
        // A single word at 5.0 lasting 0.1 gets an end of 5.3; an end of exactly start plus 0.3
        // also takes the minimum.
        const double endTime = end > start + segmentMinimumLength ? end : start + segmentMinimumLength;
        segments.append(TranscriptSegment(QUuid::createUuid(), start, endTime, joined.trimmed(), QStringLiteral("Speaker 1"),
                                          float(confidenceSum / double(texts.size()))));
        texts.clear();
        confidenceSum = 0;
        // Every segment starts at the timestamp of its own first word.
        if (hasNext) start = words[i + 1].timestamp;
    }
    return segments;
}

// Reads every eighth frame of the given channel. For 1024 frames it reads 128 samples and divides
// by 128, so a root mean square of 0.05 times 9 gives 0.45. Fewer than 8 frames read one sample,
// and the divisor is 1.
float SpeechService::inputLevel(const float *samples, uint32_t frames) {
    // A buffer with no frames shows the floor, not zero.
    if (frames == 0) return meterFloor;
    double sum = 0;
    for (uint32_t i = 0; i < frames; i += 8) sum += double(samples[i]) * double(samples[i]);
    const double divisor = frames < 8 ? 1.0 : double(frames / 8);
    return std::min(meterCap, std::max(meterFloor, float(std::sqrt(sum / divisor)) * meterGain));
}

QString SpeechService::languageDisplayName(const QString &localeIdentifier) { return RecognitionLanguage::displayName(localeIdentifier); }

QStringList SpeechService::supportedLocales() {
    QStringList locales;
    for (const auto &locale : platform::speech::SpeechRecognizer::supportedLocales()) locales.append(QString::fromStdString(locale));
    return locales;
}

// ---- Live capture ---------------------------------------------------------------------------------

QString SpeechService::liveRecordingFolder() const { return PrivateFolder::ensure(dependencies_.temporaryRoot, QStringLiteral("Quillon")); }

void SpeechService::startLive(const QString &locale, PreviewHandler onPreview, LevelHandler onLevel,
                              PreviewFailureHandler onPreviewFailure) {
    // The microphone is checked first and speech second, and either may prompt the user. Both
    // checks come before any change to a running session.
    if (!requestMicrophoneAccess()) throw SpeechServiceError(SpeechServiceError::Case::microphonePermissionDenied);
    if (!requestSpeechAuthorization()) throw SpeechServiceError(SpeechServiceError::Case::speechPermissionDenied);
    auto recognizer = makeRecognizer(locale);
    if (!recognizer || !recognizer->isAvailable()) throw SpeechServiceError(SpeechServiceError::Case::recognizerUnavailable);

    // A session that is still running is stopped with its recognition finished, and its recording
    // is deleted before the new session replaces it.
    if (auto leftover = stopLive(true)) QFile::remove(leftover->path);

    auto session = std::make_unique<LiveSession>();
    session->request = std::make_shared<platform::speech::SpeechAudioBufferRecognitionRequest>();
    session->request->shouldReportPartialResults = true;
    session->request->taskHint = platform::speech::SpeechRecognitionTaskHint::dictation;
    // Unlike file transcription, live recognition never requires on-device recognition.
    session->request->requiresOnDeviceRecognition = false;
    session->request->addsPunctuation = true;

    // The input's format: the default device's own rate and (up to two of) its channels.
    // The system's input is opened only when a recording starts: opening the audio system costs
    // time and prints its own complaints on machines without sound hardware.
    auto &backend = dependencies_.audioInputBackend;
    // Filled on the first start and kept in the dependencies for later sessions.
    if (!backend) backend = platform::media::AudioInputBackend::system();
    const auto device = backend->defaultDevice();
    platform::media::AudioFormat format;
    if (device) {
        for (const auto &candidate : backend->devices()) {
            // The channel count is capped at two; a device that reports none leaves it at 0, which
            // the check below rejects.
            if (candidate.id == *device) format = {candidate.defaultSampleRate, std::min(candidate.inputChannels, 2)};
        }
    }
    // No default device, no matching entry, or a zero or non-numeric rate or channel count all
    // leave the format unusable.
    if (!(format.sampleRate > 0) || format.channelCount <= 0) throw SpeechServiceError(SpeechServiceError::Case::microphoneUnavailable);

    const QString folder = liveRecordingFolder();
    session->recordingPath =
        QDir(folder).filePath(QStringLiteral("Quillon-Live-%1.caf").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    session->file = std::make_shared<platform::media::AudioFileWriter>(session->recordingPath.toStdString(), format);
    session->id = QUuid::createUuid();
    const QUuid sessionID = session->id;
    // The number of frames between level updates, one fifth of a second: 9600 at 48000 Hz, and
    // never less than 1.
    const uint64_t interval = std::max<uint64_t>(1, uint64_t(format.sampleRate / 5.0));

    // The tap runs on the input's delivery thread, never the real-time one: it may write to disk.
    // It touches only what it owns, and reaches the GUI thread only by posting a level update
    // about five times per second.
    QPointer<SpeechService> self(this);
    // The tap captures only shared or copied values, so it does not depend on the session object;
    // written and lastUpdate are counters it owns and changes.
    auto tap = [self, sessionID, onLevel, request = session->request, file = session->file, writes = session->writes,
                format, interval, written = uint64_t(0),
                lastUpdate = uint64_t(0)](const platform::media::AudioBuffer &buffer) mutable {
        request->append(buffer);
        // A buffer in a format other than the file's reaches the request but not the file, and
        // nothing more is written after a failure.
        if (buffer.format() == file->format() && !writes->failure) {
            try {
                file->write(buffer);
            } catch (const std::exception &error) {
                // The file ends at the first failure and the session reports it when it stops: audio
                // written after a gap would sit at the wrong time against the transcript. The preview
                // goes on hearing everything.
                writes->failure = QString::fromUtf8(error.what());
            }
        }
        const uint32_t frames = buffer.frameLength();
        written += frames;
        // An empty buffer posts no update.
        if (frames == 0) return;
        // At 48000 Hz with 1024-frame buffers, the tenth buffer brings written to 10240, which
        // crosses 9600 and posts.
        if (written - lastUpdate < interval) return;
        // The level of the buffer that crosses the interval, not an average over the interval.
        const float level = inputLevel(buffer.channel(0), frames);
        lastUpdate = written;
        // The elapsed time counts every delivered frame, whether or not it reached the file.
        const double elapsed = double(written) / format.sampleRate;
        if (!self) return;
        MainThread::post(self.data(), [self, sessionID, onLevel, level, elapsed] {
            // A late update of an ended session must not bring the meter back.
            if (!self || !self->isCurrentSession(sessionID)) return;
            self->setMeterLevel(level);
            if (onLevel) onLevel(elapsed, level);
        });
    };

    session->input = std::make_unique<platform::media::AudioInput>(backend);
    try {
        session->input->start(device, tapBufferFrames, tap);
    } catch (...) {
        // When the input cannot start, the writer is released and the file removed, and no session
        // is published.
        session->input.reset();
        session->file.reset();
        QFile::remove(session->recordingPath);
        throw;
    }

    // On an error the preview task is dropped while recording goes on; a cancel by the recognizer
    // itself reaches onPreviewFailure as CancellationError.
    auto previewOnMain = [self, sessionID, onPreview, onPreviewFailure](std::optional<SpeechRecognitionResult> result,
                                                                        std::optional<SpeechRecognitionError> error) {
        if (!self || !self->isCurrentSession(sessionID)) return;
        // The preview time is wall-clock time since the session was published, not the position in
        // the audio.
        if (result && onPreview) onPreview(makeSegments(result->bestTranscription), self->secondsSinceLiveStart());
        if (error) {
            self->dropPreviewTask(sessionID);
            if (onPreviewFailure) onPreviewFailure(callerError(*error));
        }
    };
    session->task = recognizer->recognitionTask(
        session->request, [self, previewOnMain](const SpeechRecognitionResult *result, const SpeechRecognitionError *error) {
            std::optional<SpeechRecognitionResult> resultCopy;
            std::optional<SpeechRecognitionError> errorCopy;
            if (result) resultCopy = *result;
            if (error) errorCopy = *error;
            if (self) MainThread::post(self.data(), [previewOnMain, resultCopy, errorCopy] { previewOnMain(resultCopy, errorCopy); });
        });
    {
        // Published only after the input and the task exist. Callbacks handled before this point
        // carry an id that is not yet current and are dropped.
        std::lock_guard guard(lock_);
        live_ = std::move(session);
        liveSessionID_ = sessionID;
        liveStartedAt_ = std::chrono::steady_clock::now();
    }
    MainThread::run(this, [self] {
        if (self) self->showRecordingState();
    });
}

void SpeechService::showRecordingState() {
    // Read at the moment of showing, not when the change was posted: a start posted from a worker
    // may reach the GUI thread after a stop made there.
    bool recording = false;
    {
        std::lock_guard guard(lock_);
        recording = live_ != nullptr;
    }
    setIsRecording(recording);
    // A stopped recording also sets the meter to zero.
    if (!recording) setMeterLevel(0);
}

bool SpeechService::isCurrentSession(const QUuid &sessionID) const {
    std::lock_guard guard(lock_);
    return liveSessionID_ && *liveSessionID_ == sessionID;
}

double SpeechService::secondsSinceLiveStart() const {
    std::lock_guard guard(lock_);
    if (!liveStartedAt_) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - *liveStartedAt_).count();
}

void SpeechService::dropPreviewTask(const QUuid &sessionID) {
    std::lock_guard guard(lock_);
    // Acts only on the session with this id; a newer session's task is left alone.
    if (live_ && live_->id == sessionID) live_->task.reset();
}

std::optional<SpeechService::LiveRecording> SpeechService::stopLive(bool finishRecognition) {
    std::unique_ptr<LiveSession> session;
    {
        std::lock_guard guard(lock_);
        // The id is cleared in the same step that takes the session, so every later callback of
        // that session is dropped.
        liveSessionID_.reset();
        session = std::move(live_);
    }
    return endSession(std::move(session), finishRecognition);
}

void SpeechService::cancelLive() {
    std::unique_ptr<LiveSession> session;
    std::vector<std::shared_ptr<FileCall>> files;
    {
        std::lock_guard guard(lock_);
        liveSessionID_.reset();
        session = std::move(live_);
        // All pending file transcriptions are taken as well, so their workers wake with a
        // cancellation.
        files = std::exchange(fileCalls_, {});
    }
    for (const auto &file : files) abandon(file);
    // The preview task is cancelled and dropped here, so endSession does not act on it again.
    if (session && session->task) {
        session->task->cancel();
        session->task.reset();
    }
    // The recording is deleted too, so a cancel leaves no file behind.
    if (auto recording = endSession(std::move(session), false)) QFile::remove(recording->path);
}

void SpeechService::discardLive() {
    // Ends the session like stopLive without finishing recognition, then deletes the file.
    if (auto recording = stopLive(false)) QFile::remove(recording->path);
}

// A null session only refreshes the recording state.
std::optional<SpeechService::LiveRecording> SpeechService::endSession(std::unique_ptr<LiveSession> session, bool finish) {
    std::optional<LiveRecording> recording;
    if (session) {
        // The input stops first: once it returns, no buffer reaches the file or the request.
        if (session->input) session->input->stop();
        // Tells the request that no more buffers will come, before the task is finished or
        // cancelled.
        if (session->request) session->request->endAudio();
        if (session->task) {
            // Its final preview is ignored (the session is no longer current), so a task that is
            // not finished is cancelled rather than left decoding.
            if (finish) {
                session->task->finish();
            } else {
                session->task->cancel();
            }
        }
        // The write failure is read only now that the input has stopped, which is the rule
        // RecordingWrites depends on.
        recording = LiveRecording{session->recordingPath, session->writes->failure, 0};
        if (session->file) {
            try {
                session->file->close();
            } catch (const std::exception &) {
                // The samples written so far stay readable.
            }
            // Seconds come from the frames written: 480000 frames at 48000 Hz give 10.0. Without a
            // file the value stays 0.
            recording->recordedSeconds = double(session->file->framesWritten()) / session->file->format().sampleRate;
        }
    }
    QPointer<SpeechService> self(this);
    // Posted even when there was no session, so the GUI's recording state always follows live_.
    MainThread::run(this, [self] {
        if (self) self->showRecordingState();
    });
    return recording;
}

} // namespace quillon
