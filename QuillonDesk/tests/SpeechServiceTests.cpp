/*
 * Tests SpeechService's file transcription and live recording. Real speech is made once by
 * SpeechFiles with espeak-ng and sox. Other tests use a ScriptedRecognizer whose handler the test
 * calls to feed partial and final results, errors and cancellations. Live tests replay a file
 * through ReplayAudioInputBackend as the microphone input. Each transcription runs on a Worker
 * thread holding a stop token, while the test thread waits, requests stops or cancels. Checks
 * cover how results, errors and cancels end a call, permission refusals, the meter and preview
 * callbacks, and the live recording file's permissions and deletion.
 */
#include "QuillonDesk/Services/SpeechService.h"

#include "QtTestApplication.h"
#include "ScriptedRecognizer.h"
#include "ServiceTestSupport.h"
#include "QuillonDesk/Services/MainThread.h"
#include "QuillonDesk/Services/SpeechServiceError.h"
#include "VentrixCore/Core/Cancellation.h"
#include "platform/media/AudioFile.h"
#include "platform/media/MediaError.h"
#include "platform/media/ReplayAudioInputBackend.h"
#include "platform/speech/SpeechAuthorization.h"
#include "platform/speech/SpeechRecognizer.h"
#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace quillon;
using quillon::tests::recognitionResult;
using quillon::tests::ScriptedRecognizer;
using quillon::tests::waitUntil;
using testsupport::MediaTools;

namespace {

using Worker = quillon::tests::ServiceCall;

// The arguments of one onUpdate call: the segments so far, the seconds covered and whether this
// update is the final one.
struct Update {
    QList<TranscriptSegment> segments;
    double covered;
    bool isFinal;
};

/// Speech files made once for the whole suite.
class SpeechFiles {
public:
    // Built once by a function-local static, whose first use is initialised only once. It stays
    // null when espeak-ng or sox is missing, and SetUp then skips each test.
    static SpeechFiles *get() {
        static SpeechFiles *files = [] {
            if (!MediaTools::has("espeak-ng") || !MediaTools::has("sox")) return static_cast<SpeechFiles *>(nullptr);
            return new SpeechFiles();
        }();
        return files;
    }
    std::filesystem::path path(const char *name) const { return folder / name; }

    // Holds all generated audio for the whole run.
    testsupport::TemporaryDirectory folder{"speech-service"};

private:
    // Generates the audio files the tests use.
    SpeechFiles() {
        MediaTools::speak("good morning everybody. the weather is nice today", folder / "speech.wav", "en-us");
        // Half a minute of phrases with pauses between them, so that results come along the way.
        MediaTools::sox({"-n", "-r", "22050", "-c", "1", (folder / "pause.wav").string(), "trim", "0", "0.8"});
        std::vector<std::string> parts;
        for (int i = 0; i < 7; ++i) {
            parts.push_back((folder / "speech.wav").string());
            parts.push_back((folder / "pause.wav").string());
        }
        // sox takes the last path as its output, so long.wav joins seven speech-and-pause pairs.
        parts.push_back((folder / "long.wav").string());
        MediaTools::sox(parts);
        // The microphone's own rate and channels.
        MediaTools::sox({(folder / "speech.wav").string(), "-r", "48000", "-c", "2", (folder / "speech-48k.wav").string()});
        MediaTools::sox({"-n", "-r", "48000", "-c", "1", (folder / "silence-48k.wav").string(), "trim", "0", "1"});
    }
};

// Reports notDetermined, so the service has to call request(), which always denies and counts how
// many times it was called.
class DenyingSpeech : public platform::speech::SpeechAuthorization {
public:
    platform::speech::SpeechAuthorizationStatus status() const override { return platform::speech::SpeechAuthorizationStatus::notDetermined; }
    platform::speech::SpeechAuthorizationStatus request() override {
        ++asked;
        return platform::speech::SpeechAuthorizationStatus::denied;
    }
    int asked = 0;
};

// Reports notDetermined and refuses every request for access.
class DenyingMicrophone : public MicrophoneAuthorization {
public:
    Status status() const override { return Status::notDetermined; }
    bool requestAccess() override { return false; }
};

class SpeechServiceTest : public ::testing::Test {
protected:
    // GTEST_SKIP inside SetUp skips the test body, so the tests can use files_ without checking it
    // for null.
    void SetUp() override {
        quillon::tests::testApplication();
        files_ = SpeechFiles::get();
        if (!files_) GTEST_SKIP() << "espeak-ng and sox are needed (scripts/setup installs them)";
    }
    // Replays the named file as microphone input at the given speed (4.0 unless one is passed).
    // The temporary root is the fixture's folder, which live tests then inspect.
    SpeechService::Dependencies liveDependencies(const char *recording, double speed = 4.0) {
        SpeechService::Dependencies dependencies;
        dependencies.audioInputBackend = platform::media::ReplayAudioInputBackend::fromFile(files_->path(recording), speed);
        dependencies.temporaryRoot = QString::fromStdString(temporary_.path().string());
        return dependencies;
    }

    SpeechFiles *files_ = nullptr;
    testsupport::TemporaryDirectory temporary_{"speech-service-tmp"};
};

} // namespace

TEST_F(SpeechServiceTest, TranscribesAFileThroughUpdatesEndingWithTheFinalOne) {
    SpeechService service;
    std::vector<Update> updates;
    // A real recognizer works here, since no recognizer factory is set.
    Worker worker([&](std::stop_token stop) {
        service.transcribeFile(QString::fromStdString(files_->path("speech.wav").string()), "en-US", true,
                               [&](const QList<TranscriptSegment> &segments, double covered, bool isFinal) {
                                   EXPECT_TRUE(MainThread::isCurrent());
                                   updates.push_back({segments, covered, isFinal});
                               },
                               stop);
    });
    ASSERT_TRUE(worker.finish());
    ASSERT_FALSE(worker.error);
    ASSERT_FALSE(updates.empty());
    EXPECT_TRUE(updates.back().isFinal);
    // Only the last update is final; every earlier one is a partial result.
    for (size_t i = 0; i + 1 < updates.size(); ++i) EXPECT_FALSE(updates[i].isFinal);
    const auto &final = updates.back();
    ASSERT_FALSE(final.segments.isEmpty());
    const double length = 4.0 + 0.5; // the phrase lasts about four seconds
    double previousStart = -1;
    for (const auto &segment : final.segments) {
        EXPECT_EQ(segment.speaker, QString("Speaker 1"));
        EXPECT_FALSE(segment.text.isEmpty());
        EXPECT_GE(segment.startTime, previousStart);
        // No segment is shorter than 0.3 s, matching makeSegments' minimum length; 1e-9 absorbs
        // rounding.
        EXPECT_GE(segment.endTime, segment.startTime + 0.3 - 1e-9);
        EXPECT_LE(segment.endTime, length);
        previousStart = segment.startTime;
    }
    EXPECT_GT(final.covered, 0.0);
    EXPECT_LE(final.covered, length);
}

TEST_F(SpeechServiceTest, StopTokenAndCancelLiveEndARunningTranscriptionAsCancelled) {
    const QString longFile = QString::fromStdString(files_->path("long.wav").string());
    SpeechService service;
    {
        std::atomic<int> updates{0};
        Worker worker([&](std::stop_token stop) { service.transcribeFile(longFile, "en-US", false, [&](auto &&...) { ++updates; }, stop); });
        // Waits for a first update, so the stop reaches a transcription already under way;
        // long.wav yields results along the way.
        ASSERT_TRUE(waitUntil([&] { return updates > 0; }, std::chrono::seconds(60)));
        worker.requestStop();
        ASSERT_TRUE(worker.finish());
        EXPECT_TRUE(worker.failedWith<ventrix::CancellationError>());
    }
    {
        std::atomic<int> updates{0};
        // No stop token is passed here, so only cancelLive can end this call.
        Worker worker([&](std::stop_token) { service.transcribeFile(longFile, "en-US", false, [&](auto &&...) { ++updates; }); });
        ASSERT_TRUE(waitUntil([&] { return updates > 0; }, std::chrono::seconds(60)));
        service.cancelLive();
        ASSERT_TRUE(worker.finish());
        EXPECT_TRUE(worker.failedWith<ventrix::CancellationError>());
    }
}

// An import and a live recording's finalization may transcribe at the same time: neither a newer
// call nor the clean-up of a failed live start ends the other; only the user's Cancel ends both.
TEST_F(SpeechServiceTest, OverlappingFileTranscriptionsEachRunToTheirOwnEnd) {
    std::mutex lock;
    std::vector<std::shared_ptr<ScriptedRecognizer>> recognizers;
    SpeechService::Dependencies dependencies;
    // Recognizers are created from the worker threads, so each is recorded under the mutex in
    // creation order; index n belongs to the (n+1)th call.
    dependencies.recognizerFactory = [&](const QString &) {
        auto recognizer = std::make_shared<ScriptedRecognizer>();
        std::lock_guard guard(lock);
        recognizers.push_back(recognizer);
        return recognizer;
    };
    SpeechService service(dependencies);
    // True once the count-th recognizer exists and has started, which pins down which call owns
    // which recognizer.
    const auto started = [&](size_t count) {
        return waitUntil([&] {
            std::lock_guard guard(lock);
            return recognizers.size() == count && recognizers.back()->started.load();
        });
    };
    std::vector<QString> importTexts;
    std::vector<QString> finalizationTexts;
    // Records the first segment's text from each update; front() relies on every scripted result
    // having at least one word.
    const auto collect = [](std::vector<QString> &texts) {
        return [&texts](const QList<TranscriptSegment> &segments, double, bool) { texts.push_back(segments.front().text); };
    };
    Worker import([&](std::stop_token stop) { service.transcribeFile("/import.wav", "en-US", true, collect(importTexts), stop); });
    ASSERT_TRUE(started(1));
    Worker finalization([&](std::stop_token stop) { service.transcribeFile("/live.caf", "en-US", false, collect(finalizationTexts), stop); });
    ASSERT_TRUE(started(2));
    // Stands for the clean-up of a failed live start, which must leave both running transcriptions
    // alone.
    service.discardLive();

    auto imported = recognitionResult({{"imported.", 0.5, 0.25, 0.5f}}, true);
    auto finalized = recognitionResult({{"finalized.", 0.5, 0.25, 0.5f}}, true);
    // Each recognizer receives its own final result, which ends its call normally.
    recognizers[0]->handler(&imported, nullptr);
    recognizers[1]->handler(&finalized, nullptr);
    ASSERT_TRUE(import.finish());
    ASSERT_TRUE(finalization.finish());
    EXPECT_FALSE(import.error) << import.errorText();
    EXPECT_FALSE(finalization.error) << finalization.errorText();
    EXPECT_EQ(importTexts, std::vector<QString>{"imported."});
    EXPECT_EQ(finalizationTexts, std::vector<QString>{"finalized."});
    EXPECT_FALSE(recognizers[0]->task->cancelled);
    EXPECT_FALSE(recognizers[1]->task->cancelled);

    // One call's stop ends that call only; the user's Cancel ends every call that still runs.
    Worker first([&](std::stop_token stop) { service.transcribeFile("/first.wav", "en-US", true, nullptr, stop); });
    ASSERT_TRUE(started(3));
    Worker second([&](std::stop_token stop) { service.transcribeFile("/second.wav", "en-US", true, nullptr, stop); });
    ASSERT_TRUE(started(4));
    Worker third([&](std::stop_token stop) { service.transcribeFile("/third.wav", "en-US", true, nullptr, stop); });
    ASSERT_TRUE(started(5));
    first.requestStop();
    ASSERT_TRUE(first.finish());
    EXPECT_TRUE(first.failedWith<ventrix::CancellationError>());
    // The first call's stop cancelled its own task (recognizer 2) only; the second call's task
    // (recognizer 3) still runs.
    EXPECT_TRUE(recognizers[2]->task->cancelled);
    EXPECT_FALSE(recognizers[3]->task->cancelled);
    service.cancelLive();
    ASSERT_TRUE(second.finish());
    ASSERT_TRUE(third.finish());
    EXPECT_TRUE(second.failedWith<ventrix::CancellationError>());
    EXPECT_TRUE(third.failedWith<ventrix::CancellationError>());
    EXPECT_TRUE(recognizers[3]->task->cancelled);
    EXPECT_TRUE(recognizers[4]->task->cancelled);
}

TEST_F(SpeechServiceTest, RecognizerReportsDecideHowTheCallEnds) {
    using platform::speech::SpeechRecognitionError;
    // expected selects the outcome: 0 returns normally, 1 rethrows the recognizer's error and 2
    // throws a cancellation.
    struct Case {
        const char *name;
        bool finalResult;
        std::optional<SpeechRecognitionError::Kind> error;
        int expected; // 0 returns, 1 throws the error, 2 throws a cancellation
    };
    const std::vector<Case> cases = {
        {"final result and an error in one report", true, SpeechRecognitionError::Kind::recognitionFailed, 0},
        {"error before any final result", false, SpeechRecognitionError::Kind::audioUnreadable, 1},
        {"the recognizer's own cancel", false, SpeechRecognitionError::Kind::cancelled, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto recognizer = std::make_shared<ScriptedRecognizer>();
        SpeechService::Dependencies dependencies;
        dependencies.recognizerFactory = [&](const QString &) { return recognizer; };
        SpeechService service(dependencies);
        std::vector<Update> updates;
        Worker worker([&](std::stop_token) {
            service.transcribeFile("/any.wav", "en-US", true, [&](auto &segments, double covered, bool isFinal) {
                updates.push_back({segments, covered, isFinal});
            });
        });
        ASSERT_TRUE(waitUntil([&] { return recognizer->started.load(); }));
        // The request asks for partial results and not for on-device recognition.
        EXPECT_TRUE(recognizer->lastRequest->shouldReportPartialResults);
        EXPECT_FALSE(recognizer->lastRequest->requiresOnDeviceRecognition) << "the recognizer has no on-device mode";
        auto partial = recognitionResult({{"hello", 0.5, 0.25, 0.5f}}, false);
        recognizer->handler(&partial, nullptr);
        auto final = recognitionResult({{"hello", 0.5, 0.25, 0.5f}, {"there.", 1.0, 0.5, 0.7f}}, true);
        SpeechRecognitionError error(*c.error, "the recognizer's own words");
        recognizer->handler(c.finalResult ? &final : nullptr, &error);
        recognizer->handler(&final, nullptr); // later reports reach onUpdate only
        ASSERT_TRUE(worker.finish());
        // Gives the late report up to 200 ms to arrive as an extra update; the result is ignored
        // because the count depends on the case.
        waitUntil([&] { return updates.size() >= 3; }, std::chrono::milliseconds(200));
        // Every case has the partial update plus one more. In case 0 that is the final report with
        // the error; in cases 1 and 2 it is the late final report.
        ASSERT_GE(updates.size(), 2u);
        // covered is the last word's end: 0.5 + 0.25 = 0.75.
        EXPECT_DOUBLE_EQ(updates.front().covered, 0.75);
        switch (c.expected) {
        case 0:
            EXPECT_FALSE(worker.error);
            // The final result's last word ends at 1.0 + 0.5 = 1.5.
            EXPECT_DOUBLE_EQ(updates[1].covered, 1.5);
            break;
        case 1:
            // The error is rethrown unchanged, carrying the recognizer's own message.
            ASSERT_TRUE(worker.failedWith<SpeechRecognitionError>());
            try {
                std::rethrow_exception(worker.error);
            } catch (const std::exception &thrown) {
                EXPECT_STREQ(thrown.what(), "the recognizer's own words");
            }
            break;
        case 2:
            // A recognizer error of kind cancelled ends the call as a cancellation, not as that
            // error.
            EXPECT_TRUE(worker.failedWith<ventrix::CancellationError>());
            break;
        }
    }
    // No words: an empty list covering nothing.
    auto recognizer = std::make_shared<ScriptedRecognizer>();
    SpeechService::Dependencies dependencies;
    dependencies.recognizerFactory = [&](const QString &) { return recognizer; };
    SpeechService service(dependencies);
    std::vector<Update> updates;
    Worker worker([&](std::stop_token) {
        service.transcribeFile("/any.wav", "en-US", false, [&](auto &segments, double covered, bool isFinal) {
            updates.push_back({segments, covered, isFinal});
        });
    });
    ASSERT_TRUE(waitUntil([&] { return recognizer->started.load(); }));
    auto empty = recognitionResult({}, true);
    recognizer->handler(&empty, nullptr);
    ASSERT_TRUE(worker.finish());
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(updates.front().segments.isEmpty());
    // An empty final result still produces one update, with no segments and nothing covered.
    EXPECT_EQ(updates.front().covered, 0.0);
}

TEST_F(SpeechServiceTest, RefusesWithoutPermissionOrRecognizer) {
    auto speech = std::make_shared<DenyingSpeech>();
    SpeechService::Dependencies denied = liveDependencies("speech-48k.wav");
    denied.speechAuthorization = speech;
    SpeechService service(denied);
    // True only if the call throws a SpeechServiceError of the expected case. A normal return
    // gives false, and any other exception escapes the lambda.
    const auto failsWith = [](auto &&call, SpeechServiceError::Case expected) {
        try {
            call();
        } catch (const SpeechServiceError &error) {
            return error.errorCase() == expected;
        }
        return false;
    };
    // transcribeFile is called on a worker thread, while startLive is called on the test thread
    // below.
    Worker worker([&](std::stop_token) {
        EXPECT_TRUE(failsWith([&] { service.transcribeFile("/any.wav", "en-US", false, nullptr); },
                              SpeechServiceError::Case::speechPermissionDenied));
    });
    ASSERT_TRUE(worker.finish());
    // The denial came from a single authorization request.
    EXPECT_EQ(speech->asked, 1);
    EXPECT_TRUE(failsWith([&] { service.startLive("en-US", nullptr, nullptr, nullptr); }, SpeechServiceError::Case::speechPermissionDenied));

    // A refused microphone is asked first, and speech recognition is then not asked at all.
    SpeechService::Dependencies noMicrophone = denied;
    noMicrophone.microphoneAuthorization = std::make_shared<DenyingMicrophone>();
    SpeechService microphoneless(noMicrophone);
    speech->asked = 0;
    EXPECT_TRUE(failsWith([&] { microphoneless.startLive("en-US", nullptr, nullptr, nullptr); },
                          SpeechServiceError::Case::microphonePermissionDenied));
    EXPECT_EQ(speech->asked, 0);
    // requestMicrophoneAccess passes on the refusal from DenyingMicrophone.
    EXPECT_FALSE(microphoneless.requestMicrophoneAccess());

    // Without authorization overrides, both requests succeed in this setup.
    SpeechService allowed(liveDependencies("speech-48k.wav"));
    EXPECT_TRUE(allowed.requestMicrophoneAccess());
    EXPECT_TRUE(allowed.requestSpeechAuthorization());
    Worker unknown([&](std::stop_token) {
        // No recognizer exists for xx-YY, so the call fails before any transcription starts.
        EXPECT_TRUE(failsWith([&] { allowed.transcribeFile("/any.wav", "xx-YY", false, nullptr); },
                              SpeechServiceError::Case::recognizerUnavailable));
    });
    ASSERT_TRUE(unknown.finish());
    EXPECT_TRUE(failsWith([&] { allowed.startLive("xx-YY", nullptr, nullptr, nullptr); }, SpeechServiceError::Case::recognizerUnavailable));
    // A refused start leaves the service not recording.
    EXPECT_FALSE(allowed.isRecording());
    EXPECT_STREQ(SpeechServiceError(SpeechServiceError::Case::microphoneUnavailable).what(),
                 "No working microphone was found. Check the input device in your sound settings.");
}

TEST_F(SpeechServiceTest, RecordsTheMicrophoneIntoAPrivateFileWithMeterAndPreview) {
    SpeechService service(liveDependencies("speech-48k.wav"));
    QSignalSpy recording(&service, &SpeechService::isRecordingChanged);
    std::vector<std::pair<double, float>> levels;
    std::vector<QList<TranscriptSegment>> previews;
    // The callbacks are, in order, the preview (segments so far, seconds), the meter (seconds,
    // level) and the error.
    service.startLive(
        "en-US", [&](const QList<TranscriptSegment> &segments, double) { previews.push_back(segments); },
        [&](double seconds, float level) { levels.emplace_back(seconds, level); }, [](std::exception_ptr) {});
    EXPECT_TRUE(service.isRecording());
    EXPECT_EQ(recording.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return !previews.empty() && !previews.back().isEmpty(); }, std::chrono::seconds(60)));
    ASSERT_FALSE(levels.empty());
    // About five updates per second of audio: the first after 9600 frames, rounded up to whole buffers.
    EXPECT_GE(levels.front().first, 0.2);
    // 9600 / 48000 = 0.2 s; the upper bound allows one more buffer of up to 1024 frames.
    EXPECT_LE(levels.front().first, 0.2 + 1024.0 / 48000.0 + 1e-9);
    for (const auto &[seconds, level] : levels) {
        // Every level lies between the 0.03 floor and full scale.
        EXPECT_GE(level, 0.03f);
        EXPECT_LE(level, 1.0f);
    }
    EXPECT_GT(service.meterLevel(), 0.0f);
    EXPECT_EQ(previews.back().front().speaker, QString("Speaker 1"));

    // stopLive(true) hands back the recording's path, any write failure and the recorded length.
    const auto stopped = service.stopLive(true);
    ASSERT_TRUE(stopped.has_value());
    const std::optional<QString> file = stopped->path;
    EXPECT_EQ(stopped->writeFailure, std::nullopt);
    EXPECT_FALSE(service.isRecording());
    EXPECT_EQ(service.meterLevel(), 0.0f);
    const QFileInfo info(*file);
    EXPECT_TRUE(info.fileName().startsWith("Quillon-Live-"));
    EXPECT_EQ(info.suffix(), "caf");
    struct stat fileStat {};
    struct stat folderStat {};
    ASSERT_EQ(::stat(file->toLocal8Bit().constData(), &fileStat), 0);
    ASSERT_EQ(::stat(info.absolutePath().toLocal8Bit().constData(), &folderStat), 0);
    // The recording is readable and writable by its owner only, and its folder is open to its
    // owner only.
    EXPECT_EQ(fileStat.st_mode & 0777, 0600u);
    EXPECT_EQ(folderStat.st_mode & 0777, 0700u);
    platform::media::AudioFile recorded(file->toStdString());
    // The recording keeps the replayed input's format of 48 kHz, two channels.
    EXPECT_EQ(recorded.fileFormat(), (platform::media::AudioFormat{48000, 2}));
    EXPECT_GT(recorded.length(), 9600);
    // The reported length is frames / 48000, for example 96000 frames would give 2.0 s.
    EXPECT_DOUBLE_EQ(stopped->recordedSeconds, double(recorded.length()) / 48000.0);

    // Nothing of the ended session changes the service any more.
    const size_t previewCount = previews.size();
    const size_t levelCount = levels.size();
    // A condition that is never true turns waitUntil into a 300 ms wait for stray callbacks.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(previews.size(), previewCount);
    EXPECT_EQ(levels.size(), levelCount);
    EXPECT_EQ(service.meterLevel(), 0.0f);
    // A session that has already stopped cannot be stopped again.
    EXPECT_EQ(service.stopLive(true), std::nullopt);
    QFile::remove(*file);
}

TEST_F(SpeechServiceTest, SilenceMetersAtTheFloorAndCancelDeletesTheRecording) {
    // Silence replays at speed 1.0.
    SpeechService service(liveDependencies("silence-48k.wav", 1.0));
    std::vector<float> levels;
    service.startLive("en-US", nullptr, [&](double, float level) { levels.push_back(level); }, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !levels.empty(); }));
    // Silence meters at the 0.03 floor, both in the callback and in meterLevel.
    EXPECT_FLOAT_EQ(levels.front(), 0.03f);
    EXPECT_FLOAT_EQ(service.meterLevel(), 0.03f);

    // A new start stops the running session and deletes its recording.
    const auto folder = QDir(service.liveRecordingFolder());
    ASSERT_EQ(folder.entryList(QDir::Files).size(), 1);
    const QString firstRecording = folder.filePath(folder.entryList(QDir::Files).front());
    // A second start stops the running session, deletes its recording and begins a new file.
    service.startLive("en-US", nullptr, nullptr, nullptr);
    EXPECT_FALSE(QFile::exists(firstRecording));
    ASSERT_EQ(folder.entryList(QDir::Files).size(), 1);

    // Cancelling deletes the recording as well as ending the session.
    service.cancelLive();
    EXPECT_TRUE(folder.entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(service.isRecording());
    EXPECT_EQ(service.meterLevel(), 0.0f);
}

TEST_F(SpeechServiceTest, AnInputWithoutSamplesIsNoMicrophone) {
    // Lists a device and names it as the default, but opening it always throws deviceUnavailable.
    class DeadDevice : public platform::media::AudioInputBackend {
    public:
        std::vector<platform::media::AudioInputDevice> devices() override { return {{1, "dead", 1, 0.0}}; }
        std::optional<uint32_t> defaultDevice() override { return 1; }
        std::unique_ptr<platform::media::AudioInputStream> open(uint32_t, uint32_t, platform::media::RealtimeCaptureCallback,
                                                                void *) override {
            throw platform::media::MediaError(platform::media::MediaError::Kind::deviceUnavailable, "dead");
        }
    };
    SpeechService::Dependencies dependencies = liveDependencies("speech-48k.wav");
    dependencies.audioInputBackend = std::make_shared<DeadDevice>();
    SpeechService service(dependencies);
    try {
        // The backend's deviceUnavailable error surfaces as microphoneUnavailable.
        service.startLive("en-US", nullptr, nullptr, nullptr);
        FAIL() << "expected microphoneUnavailable";
    } catch (const SpeechServiceError &error) {
        EXPECT_EQ(error.errorCase(), SpeechServiceError::Case::microphoneUnavailable);
    }
    EXPECT_FALSE(service.isRecording());
}
