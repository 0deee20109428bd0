// The import road with the real system recognizer, on speech made by espeak-ng: an audio file as
// it is, the same speech inside an MP4 video whose audio track the road extracts to M4A, and a
// live session whose microphone replays it.
#include "AppModelFixture.h"
#include "EventLoopWaiting.h"

#include "QuillonDesk/App/RoadTask.h"

#include "platform/media/ReplayAudioInputBackend.h"
#include "testing/MediaTools.h"
#include "testing/WavFile.h"

#include <QFileInfo>
#include <QSignalSpy>

using namespace quillon;
using namespace quillon::tests;
using testsupport::MediaTools;
namespace fs = std::filesystem;

namespace {

/// Spoken English, about a second long.
constexpr const char *spokenText = "good morning everybody";

class SystemRecognizerImportTest : public AppModelTest {
protected:
    void SetUp() override {
        for (const char *tool : {"espeak-ng", "ffmpeg", "ffprobe"})
            QUILLON_REQUIRE_TOOL(tool);
        SpeechService::Dependencies dependencies;
        dependencies.temporaryRoot = QString::fromStdString((folder / "recordings").string());
        recognizer = std::make_shared<SpeechService>(dependencies);
        speakers->setIsEnabled(true);
        fs::create_directories(speechFile.parent_path());
        fs::create_directories(folder / "recordings");
        MediaTools::speak(spokenText, speechFile, "en-us");
    }

    /// The real audio export service: exports write real M4A files beside the roads.
    void adjustServices(AppServices &services) override {
        services.audioExport =
            std::make_shared<AudioExportService>(nullptr, nullptr, QString::fromStdString((folder / "tmp").string()));
    }

    /// Imports `path` in English and waits for the road to end.
    const TranscriptDocument &import(const fs::path &path) {
        AppModel &app = model();
        app.setSelectedLanguageCode(QStringLiteral("en-US"));
        app.importFiles({QString::fromStdString(path.string())});
        EXPECT_TRUE(waitUntil([&] { return app.hasCurrentTask() && app.currentTask()->hasEnded(); },
                              std::chrono::minutes(2)));
        EXPECT_EQ(app.status(), AppStatus::idle()) << describe(app.status()).toStdString();
        return app.documents().at(0);
    }

    /// What every recognized transcript of the spoken text must hold: words, inside the audio,
    /// labelled by the speaker step, in a document that remembers the engine and language.
    /// A live document's duration is the session's elapsed time, which the replayed microphone's
    /// audio does not fill: it is only checked for files.
    static void expectRecognizedSpeech(const TranscriptDocument &document, double audioSeconds,
                                       bool durationIsTheAudios = true) {
        ASSERT_FALSE(document.segments.empty()) << "at least one word is heard";
        for (const auto &segment : document.segments) {
            EXPECT_FALSE(segment.text.trimmed().isEmpty());
            EXPECT_GE(segment.startTime, 0.0);
            EXPECT_LE(segment.startTime, segment.endTime);
            EXPECT_LE(segment.endTime, audioSeconds + 0.5) << "times stay inside the audio";
            EXPECT_TRUE(segment.speaker && segment.speaker->startsWith("Speaker ")) << "speakers were identified";
        }
        EXPECT_GT(document.duration, 0.0);
        if (durationIsTheAudios)
            EXPECT_LE(document.duration, audioSeconds + 0.5);
        EXPECT_EQ(document.engineName, "Apple Speech");
        EXPECT_EQ(document.languageCode, "en-US");
    }

    /// Gives the model the real recognizer over a microphone that replays the spoken file at
    /// `speed`, starts a live recording in English and returns the microphone once it records.
    std::shared_ptr<platform::media::ReplayAudioInputBackend> startRecordingFromAReplayedMicrophone(double speed) {
        SpeechService::Dependencies dependencies;
        dependencies.temporaryRoot = QString::fromStdString((folder / "recordings").string());
        auto microphone = platform::media::ReplayAudioInputBackend::fromFile(speechFile, speed);
        dependencies.audioInputBackend = microphone;
        recognizer = std::make_shared<SpeechService>(dependencies);
        AppModel &app = model();
        app.setSelectedLanguageCode(QStringLiteral("en-US"));
        app.toggleLiveTranscription();
        EXPECT_TRUE(waitUntil([&] { return app.status() == AppStatus::recording() || app.status().isFailed(); }));
        EXPECT_EQ(app.status(), AppStatus::recording()) << describe(app.status()).toStdString();
        return microphone;
    }

    static double secondsOf(const fs::path &media) {
        return std::stod(MediaTools::probe(media)["format"]["duration"].get<std::string>());
    }

    fs::path speechFile = folder / "input" / "morning.wav";
};

} // namespace

TEST_F(SystemRecognizerImportTest, AnAudioFileIsCopiedRecognizedAndLabelled) {
    const TranscriptDocument &document = import(speechFile);
    expectRecognizedSpeech(document, secondsOf(speechFile));
    EXPECT_EQ(document.title, "morning");
    EXPECT_EQ(document.sourceKind, TranscriptDocument::SourceKind::audio);
    ASSERT_TRUE(document.sourceURL.has_value());
    const QString copy = document.sourceURL->toLocalFile();
    EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(model().mediaDirectory()).absoluteFilePath());
    EXPECT_EQ(fs::file_size(copy.toStdString()), fs::file_size(speechFile));
    EXPECT_EQ(speakers->calls, 1);
    model().shutdown();
    EXPECT_EQ(storedDocuments().at(0).segments.size(), document.segments.size());
}

TEST_F(SystemRecognizerImportTest, AVideosAudioTrackIsExtractedToAPrivateM4AAndRecognized) {
    extractAudio = &AppServices::extractAudioTrack;
    const fs::path video = folder / "input" / "briefing.mp4";
    MediaTools::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=4", "-i", speechFile.string(),
                        "-c:v", "mpeg4", "-c:a", "aac", "-shortest", video.string()});

    const TranscriptDocument &document = import(video);
    expectRecognizedSpeech(document, secondsOf(video));
    EXPECT_EQ(document.sourceKind, TranscriptDocument::SourceKind::video);
    ASSERT_TRUE(document.sourceURL.has_value());
    EXPECT_TRUE(document.sourceURL->toLocalFile().endsWith(".mp4")) << "the library keeps the video itself";
    EXPECT_TRUE(fs::exists(document.sourceURL->toLocalFile().toStdString()));
    EXPECT_TRUE(fs::is_empty(folder / "tmp")) << "the extracted audio and its private folder are gone";
}

TEST_F(SystemRecognizerImportTest, ALiveSessionFromAReplayedMicrophoneKeepsItsPreviewAndStoresTheRecording) {
    const auto microphone = startRecordingFromAReplayedMicrophone(4.0);
    AppModel &app = model();
    ASSERT_EQ(app.status(), AppStatus::recording());
    const QUuid id = app.liveDocumentID();
    ASSERT_TRUE(waitUntil([&] { return !app.document(id)->segments.empty(); }, std::chrono::minutes(1)))
        << "the preview shows what is heard";
    microphone->waitUntilFinished();
    app.toggleLiveTranscription();
    ASSERT_TRUE(waitUntil([&] { return !app.isStoppingLive(); }, std::chrono::minutes(1)));
    EXPECT_EQ(app.status(), AppStatus::idle()) << describe(app.status()).toStdString();

    const TranscriptDocument &document = *app.document(id);
    EXPECT_EQ(document.sourceKind, TranscriptDocument::SourceKind::live);
    ASSERT_TRUE(document.sourceURL.has_value());
    const QFileInfo stored(document.sourceURL->toLocalFile());
    expectRecognizedSpeech(document, secondsOf(stored.absoluteFilePath().toStdString()), false);
    EXPECT_EQ(stored.fileName(), "Live-" + id.toString(QUuid::WithoutBraces).toUpper() + ".caf");
    EXPECT_EQ(stored.absolutePath(), QFileInfo(app.mediaDirectory()).absoluteFilePath());
    EXPECT_GT(stored.size(), 0);
    EXPECT_EQ(speakers->calls, 1) << "the preview is kept and only the speakers are identified";
}

TEST_F(SystemRecognizerImportTest, QuittingDuringALiveSessionKeepsTheRecordingAsTheDocumentsMedia) {
    // Played at its own pace, so that the quit comes while the microphone still delivers.
    startRecordingFromAReplayedMicrophone(1.0);
    AppModel &app = model();
    ASSERT_EQ(app.status(), AppStatus::recording());
    const QUuid id = app.liveDocumentID();
    ASSERT_TRUE(waitUntil([&] { return app.document(id)->duration >= 0.5; })) << "the microphone delivers";

    app.shutdown();
    EXPECT_FALSE(recognizer->isRecording());
    EXPECT_FALSE(recognizer->stopLive(false).has_value()) << "quitting ended the session";
    EXPECT_EQ(speakers->calls, 0) << "nothing is transcribed at quit";
    const std::vector<TranscriptDocument> stored = storedDocuments();
    ASSERT_FALSE(stored.empty());
    const TranscriptDocument &document = stored.front();
    EXPECT_EQ(document.id, id);
    ASSERT_TRUE(document.sourceURL.has_value()) << "the stored document knows its recording";
    const QFileInfo kept(document.sourceURL->toLocalFile());
    EXPECT_EQ(kept.fileName(), "Live-" + id.toString(QUuid::WithoutBraces).toUpper() + ".caf");
    EXPECT_EQ(kept.absolutePath(), QFileInfo(app.mediaDirectory()).absoluteFilePath());
    EXPECT_GT(secondsOf(kept.absoluteFilePath().toStdString()), 0.3) << "the audio recorded so far is readable";
}

TEST_F(SystemRecognizerImportTest, ExportingTheOriginalAudioDuringAnImportLeavesTheImportToFinish) {
    // The greeting ten times, each followed by a second of silence: the recognizer delivers one
    // result after another.
    const fs::path lecture = folder / "input" / "lecture.wav";
    MediaTools::sox({speechFile.string(), lecture.string(), "pad", "0", "1", "repeat", "9"});
    const double seconds = secondsOf(lecture);
    AppModel &app = model();
    AudioExportService &audio = app.audioExportService();
    QSignalSpy refusals(&app, &AppModel::exportFailed);
    app.setSelectedLanguageCode(QStringLiteral("en-US"));
    app.importFiles({QString::fromStdString(lecture.string())});
    ASSERT_TRUE(waitUntil([&] { return !app.documents().empty() && !app.documents().front().segments.empty(); },
                          std::chrono::minutes(2)))
        << "the import transcribes";
    const QUuid id = app.documents().front().id;
    ASSERT_EQ(app.selection(), id);
    ASSERT_FALSE(app.currentTask()->hasEnded()) << "the import still runs";

    // "Original Audio as M4A…" of the document being transcribed.
    const fs::path exported = folder / "lecture – original.m4a";
    chooser->answers.push_back(QString::fromStdString(exported.string()));
    app.exportOriginalAudio();
    EXPECT_FALSE(app.currentTask()->isCancelled()) << "the export leaves the import alone";
    ASSERT_TRUE(waitUntil([&] { return app.currentTask()->hasEnded() && !audio.isExporting(); },
                          std::chrono::minutes(3)));
    EXPECT_EQ(app.status(), AppStatus::idle()) << describe(app.status()).toStdString();
    const TranscriptDocument &document = *app.document(id);
    expectRecognizedSpeech(document, seconds);
    // The last greeting starts about two seconds before the end.
    EXPECT_GT(document.segments.back().endTime, seconds - 2.5) << "the transcript reaches the last greeting";
    EXPECT_GT(document.duration, seconds - 2.5);
    EXPECT_EQ(speakers->calls, 1) << "the import went on to its speaker step";
    const auto probe = MediaTools::probe(exported);
    EXPECT_EQ(probe["streams"][0]["codec_name"], "aac");
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), seconds, 0.5);

    // A long export: a second one asked for while it runs is refused with a sentence, and Cancel
    // stops the one that runs.
    TranscriptDocument tone = documentWithSegments("Tone", {"a"});
    const fs::path toneFile = folder / "input" / "tone.wav";
    testsupport::WavFile::write(toneFile, testsupport::WavFile::sine(300, 120, 48000), 48000);
    tone.sourceURL = QUrl::fromLocalFile(QString::fromStdString(toneFile.string()));
    std::vector<TranscriptDocument> documents = app.documents();
    documents.push_back(tone);
    app.setDocuments(documents);
    app.setSelection(tone.id);
    const fs::path toneExport = folder / "tone – original.m4a";
    chooser->answers.push_back(QString::fromStdString(toneExport.string()));
    app.exportOriginalAudio();
    ASSERT_TRUE(waitUntil([&] { return audio.isExporting(); }));
    EXPECT_EQ(app.status(), AppStatus::preparing(QStringLiteral("Exporting the original audio as M4A…")));
    const fs::path again = folder / "again.m4a";
    chooser->answers.push_back(QString::fromStdString(again.string()));
    app.exportOriginalAudio();
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals[0][0].toString(),
              "The original audio is still being exported as M4A. Start the next audio export when it has finished.");
    EXPECT_EQ(chooser->saved.size(), 2u) << "the refused export asked for no file";
    EXPECT_TRUE(audio.isExporting()) << "the running export goes on";

    app.cancelAllWork();
    EXPECT_FALSE(audio.isExporting());
    ASSERT_TRUE(waitUntil([&] { return !audio.lastError().isEmpty(); })) << "the export ended";
    EXPECT_EQ(audio.lastError(), ventrix::CancellationError().what());
    EXPECT_EQ(app.status(), AppStatus::idle());
    EXPECT_FALSE(fs::exists(toneExport));
    EXPECT_FALSE(fs::exists(again));
}
