/*
 * Tests for the speech recognizer: locale lookup, file tasks in WAV and MP4 containers, silence,
 * unreadable input, cancel and finish, and live buffer requests. The fixture builds its audio once
 * per suite with espeak-ng, sox and ffmpeg, and skips every test when a tool is missing. Each test
 * starts a task with a Reports handler and waits on Reports for a terminal event. It then calls
 * waitUntilCompleted before it checks the task's state or the collected results.
 */
#include "platform/speech/SpeechRecognizer.h"

#include "platform/media/AudioFile.h"
#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace platform::speech;
using testsupport::MediaTools;

namespace {

/// Everything a task reported, in order, with a wait for its end.
class Reports {
public:
    // The lambda captures this, so a Reports must stay at one address while its task can still
    // call it. Any final result or any error counts as a terminal event, which lets tests check
    // that exactly one end is reported.
    SpeechRecognitionResultHandler handler() {
        return [this](const SpeechRecognitionResult *result, const SpeechRecognitionError *error) {
            std::lock_guard guard(lock_);
            if (result) results.push_back(*result);
            if (error) errors.push_back(*error);
            if ((result && result->isFinal) || error) ++terminalEvents;
            changed_.notify_all();
        };
    }
    /// Waits (generously: the machine may be loaded) for the task's end.
    bool waitForEnd(std::chrono::seconds timeout = std::chrono::seconds(120)) {
        std::unique_lock guard(lock_);
        // wait_for with a predicate returns false when the timeout passes and no terminal event
        // has come, so callers ASSERT on it rather than hang.
        return changed_.wait_for(guard, timeout, [&] { return terminalEvents > 0; });
    }
    bool waitForPartial(std::chrono::seconds timeout = std::chrono::seconds(120)) {
        std::unique_lock guard(lock_);
        // Also returns once the task has ended, so a task that ends before reporting any partial
        // result does not make the test wait out the whole timeout.
        return changed_.wait_for(guard, timeout, [&] { return !results.empty() || terminalEvents > 0; });
    }
    // Has no check of its own: callers must already know that results is not empty.
    const SpeechRecognitionResult &final() const { return results.back(); }

    std::vector<SpeechRecognitionResult> results;
    std::vector<SpeechRecognitionError> errors;
    // Counts final results and errors together; 1 after a task means it ended exactly once.
    int terminalEvents = 0;

private:
    std::mutex lock_;
    std::condition_variable changed_;
};

class SpeechRecognizerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Returning early leaves folder_ null, which SetUp takes as the signal to skip every
        // fixture test.
        if (!MediaTools::has("espeak-ng") || !MediaTools::has("sox") || !MediaTools::has("ffmpeg")) return;
        folder_ = new testsupport::TemporaryDirectory("speech-recognizer");
        const auto &dir = *folder_;
        MediaTools::speak("good morning everybody", dir / "first.wav", "en-us");
        MediaTools::speak("the weather is nice today", dir / "second.wav", "en-us");
        // Three seconds of silence: sox's -n null input, trimmed to 0…3 s.
        MediaTools::sox({"-n", "-r", "22050", "-c", "1", (dir / "gap.wav").string(), "trim", "0", "3"});
        // Speech, three seconds of silence, speech: two utterances.
        MediaTools::sox({(dir / "first.wav").string(), (dir / "gap.wav").string(), (dir / "second.wav").string(),
                         (dir / "two.wav").string()});
        // The same as stereo 44.1 kHz inside a video, to be read and converted by the media layer.
        MediaTools::ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=64x48:d=7", "-i", (dir / "two.wav").string(), "-ac", "2",
                            "-ar", "44100", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", (dir / "two.mp4").string()});
        // A one-second video with no audio track, used as input that cannot be read as audio.
        MediaTools::ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=64x48:d=1", "-c:v", "mpeg4", (dir / "silent-video.mp4").string()});
        // Two seconds of 16 kHz silence, for the test that expects a final result without words.
        MediaTools::sox({"-n", "-r", "16000", "-c", "1", (dir / "silence.wav").string(), "trim", "0", "2"});
        // About half a minute of speech, for stopping a task while it runs.
        std::vector<std::string> parts;
        // Six copies of two.wav. sox takes the last argument as its output, so long.wav is pushed
        // after the loop.
        for (int i = 0; i < 6; ++i) {
            parts.push_back((dir / "two.wav").string());
        }
        parts.push_back((dir / "long.wav").string());
        MediaTools::sox(parts);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        // ASSERT_NE fails this test, rather than skipping it, when the models are absent.
        if (!folder_) GTEST_SKIP() << "espeak-ng, sox and ffmpeg are needed (scripts/setup installs them)";
        recognizer_ = SpeechRecognizer::create("en-US");
        ASSERT_NE(recognizer_, nullptr) << "the en-US models are installed by scripts/setup";
    }
    // Dereferences folder_, so it is only usable once SetUp has not skipped.
    static std::filesystem::path file(const char *name) { return folder_->path() / name; }

    static testsupport::TemporaryDirectory *folder_;
    std::shared_ptr<SpeechRecognizer> recognizer_;
};

testsupport::TemporaryDirectory *SpeechRecognizerTest::folder_ = nullptr;

double secondsOf(const std::filesystem::path &path) {
    platform::media::AudioFile file(path);
    // Frames divided by the sample rate: for example, 48000 frames at 16000 Hz give 3 seconds.
    return double(file.length()) / file.fileFormat().sampleRate;
}

} // namespace

// Not a fixture test, so it runs without the media tools. Every spelling must map to the canonical
// "en-US". A bare language or an uninstalled locale gives null, and an empty models folder lists
// nothing.
TEST(SpeechRecognizerLocales, InstalledModelsAreTheLocalesAndLookupIgnoresCaseAndUnderscore) {
    const auto locales = SpeechRecognizer::supportedLocales();
    EXPECT_NE(std::find(locales.begin(), locales.end(), "en-US"), locales.end());
    for (const char *spelling : {"en-US", "EN-us", "en_US"}) {
        auto recognizer = SpeechRecognizer::create(spelling);
        ASSERT_NE(recognizer, nullptr) << spelling;
        EXPECT_EQ(recognizer->locale(), "en-US");
        EXPECT_TRUE(recognizer->isAvailable());
        EXPECT_TRUE(recognizer->supportsOnDeviceRecognition());
    }
    EXPECT_EQ(SpeechRecognizer::create("de-DE"), nullptr);
    EXPECT_EQ(SpeechRecognizer::create("en"), nullptr);
    testsupport::TemporaryDirectory empty("no-models");
    EXPECT_TRUE(SpeechRecognizer::supportedLocales(empty.path()).empty());
    EXPECT_EQ(SpeechRecognizer::create("en-US", empty.path()), nullptr);
}

TEST_F(SpeechRecognizerTest, FilesInAnyContainerGiveCumulativeResultsAndOneFinal) {
    // Both at once: each task has a decoder of its own.
    const std::vector<const char *> names = {"two.wav", "two.mp4"};
    // Sized before any handler is taken, so the Reports objects never move while their tasks hold
    // pointers to them.
    std::vector<Reports> allReports(names.size());
    std::vector<std::shared_ptr<SpeechRecognitionTask>> tasks;
    for (size_t i = 0; i < names.size(); ++i) {
        tasks.push_back(recognizer_->recognitionTask(std::make_shared<SpeechURLRecognitionRequest>(file(names[i])),
                                                     allReports[i].handler()));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const char *name = names[i];
        SCOPED_TRACE(name);
        auto &reports = allReports[i];
        auto &task = tasks[i];
        ASSERT_TRUE(reports.waitForEnd());
        // The handler's last call can come before the task's own state changes, so state() is read
        // only after waitUntilCompleted.
        task->waitUntilCompleted();
        EXPECT_EQ(task->state(), SpeechRecognitionTask::State::completed);
        EXPECT_EQ(reports.terminalEvents, 1);
        // The streamed message is evaluated only when the assertion fails, so front() is never
        // called on an empty vector.
        ASSERT_TRUE(reports.errors.empty()) << reports.errors.front().what();
        ASSERT_FALSE(reports.results.empty());
        const auto &words = reports.final().bestTranscription.segments;
        ASSERT_GE(words.size(), 2u);
        const double length = secondsOf(file(name));
        double previousStart = -1;
        for (const auto &word : words) {
            EXPECT_FALSE(word.substring.empty());
            EXPECT_NE(word.substring.front(), '<');
            EXPECT_GE(word.timestamp, previousStart);
            EXPECT_GT(word.duration, 0);
            // Allows 0.05 s past the file's end for rounding in word timings.
            EXPECT_LE(word.timestamp + word.duration, length + 0.05);
            EXPECT_GE(word.confidence, 0.0f);
            EXPECT_LE(word.confidence, 1.0f);
            previousStart = word.timestamp;
        }
        // The second utterance lies after the three-second gap on the file's time line.
        EXPECT_GT(words.back().timestamp, 3.0);
        // Each partial result is a beginning of the next one.
        for (size_t i = 1; i < reports.results.size(); ++i) {
            const auto &earlier = reports.results[i - 1].bestTranscription.segments;
            const auto &later = reports.results[i].bestTranscription.segments;
            ASSERT_LE(earlier.size(), later.size());
            EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), later.begin()));
            EXPECT_EQ(reports.results[i].isFinal, i + 1 == reports.results.size());
        }
    }
}

TEST_F(SpeechRecognizerTest, SilenceGivesAFinalResultWithoutWords) {
    Reports reports;
    // Silence still ends with exactly one final result and no error; its word list is empty.
    auto task = recognizer_->recognitionTask(std::make_shared<SpeechURLRecognitionRequest>(file("silence.wav")), reports.handler());
    ASSERT_TRUE(reports.waitForEnd());
    task->waitUntilCompleted();
    ASSERT_EQ(reports.terminalEvents, 1);
    ASSERT_TRUE(reports.errors.empty());
    EXPECT_TRUE(reports.final().isFinal);
    EXPECT_TRUE(reports.final().bestTranscription.segments.empty());
}

TEST_F(SpeechRecognizerTest, UnreadableFilesEndWithAnAudioError) {
    // A video without an audio track and a path that does not exist both end with one
    // audioUnreadable error and no result at all.
    for (const char *name : {"silent-video.mp4", "missing.wav"}) {
        SCOPED_TRACE(name);
        Reports reports;
        auto task = recognizer_->recognitionTask(std::make_shared<SpeechURLRecognitionRequest>(file(name)), reports.handler());
        ASSERT_TRUE(reports.waitForEnd());
        task->waitUntilCompleted();
        EXPECT_EQ(reports.terminalEvents, 1);
        EXPECT_TRUE(reports.results.empty());
        ASSERT_EQ(reports.errors.size(), 1u);
        EXPECT_EQ(reports.errors.front().kind(), SpeechRecognitionError::Kind::audioUnreadable);
        EXPECT_FALSE(reports.errors.front().isCancellation());
    }
}

TEST_F(SpeechRecognizerTest, CancelEndsWithACancellationAndFinishWithTheWordsSoFar) {
    {
        Reports reports;
        auto task = recognizer_->recognitionTask(std::make_shared<SpeechURLRecognitionRequest>(file("long.wav")), reports.handler());
        // Waiting for a first report means that cancel and finish act on a task that is running.
        ASSERT_TRUE(reports.waitForPartial());
        task->cancel();
        ASSERT_TRUE(reports.waitForEnd());
        task->waitUntilCompleted();
        EXPECT_EQ(reports.terminalEvents, 1);
        ASSERT_EQ(reports.errors.size(), 1u);
        EXPECT_TRUE(reports.errors.front().isCancellation());
        EXPECT_TRUE(task->isCancelled());
        // A second cancel after the end must not report again, so terminalEvents stays at 1.
        task->cancel(); // after the end: nothing more is reported
        EXPECT_EQ(reports.terminalEvents, 1);
    }
    {
        Reports reports;
        auto task = recognizer_->recognitionTask(std::make_shared<SpeechURLRecognitionRequest>(file("long.wav")), reports.handler());
        ASSERT_TRUE(reports.waitForPartial());
        // finish ends normally: it gives a final result with the words recognized so far, and no
        // error.
        task->finish();
        ASSERT_TRUE(reports.waitForEnd());
        task->waitUntilCompleted();
        EXPECT_EQ(reports.terminalEvents, 1);
        ASSERT_TRUE(reports.errors.empty());
        EXPECT_TRUE(reports.final().isFinal);
        EXPECT_FALSE(reports.final().bestTranscription.segments.empty());
        // Stopped early: the final result ends well before the half-minute file does.
        EXPECT_LT(reports.final().bestTranscription.segments.back().timestamp, secondsOf(file("long.wav")) - 5);
    }
}

TEST_F(SpeechRecognizerTest, BufferRequestsTakeLiveAudioAtTheDeviceRate) {
    // 48 kHz stereo buffers of 1024 frames, as a microphone delivers them.
    const auto path = folder_->path() / "two-48k.wav";
    // The file is converted to 48 kHz stereo to imitate a microphone. The recognizer must still
    // report times in seconds of this input.
    MediaTools::sox({file("two.wav").string(), "-r", "48000", "-c", "2", path.string()});
    platform::media::AudioFile audio(path);
    Reports reports;
    auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
    auto task = recognizer_->recognitionTask(request, reports.handler());
    platform::media::AudioBuffer buffer(audio.processingFormat(), 1024);
    while (audio.read(buffer, 1024) > 0) request->append(buffer);
    // Without endAudio the request would never end, and waitForEnd would time out.
    request->endAudio();
    ASSERT_TRUE(reports.waitForEnd());
    task->waitUntilCompleted();
    EXPECT_EQ(reports.terminalEvents, 1);
    ASSERT_TRUE(reports.errors.empty());
    const auto &words = reports.final().bestTranscription.segments;
    ASSERT_GE(words.size(), 2u);
    EXPECT_GT(words.back().timestamp, 3.0);
    // Timings stay on the 48 kHz input's time line, so they must not exceed its length plus 0.05
    // s.
    EXPECT_LE(words.back().timestamp + words.back().duration, secondsOf(path) + 0.05);
}
