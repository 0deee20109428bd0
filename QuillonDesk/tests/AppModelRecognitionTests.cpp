// The import road with the real system recognizer, on speech made by espeak-ng: an audio file as
// it is, the same speech inside an MP4 video whose audio track the road extracts to M4A, and a
// live session whose microphone replays it; and the real speech service over a recognizer that
// reports what the test hands it, for results that must meet the user's corrections exactly.
#include "AppModelFixture.h"
#include "EventLoopWaiting.h"
#include "QStringPrinting.h"
#include "RoadTestSupport.h"
#include "ScriptedRecognition.h"

#include "QuillonDesk/App/RoadTask.h"

#include "platform/media/AudioFile.h"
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

// Runs the import and live roads with the real SpeechService. SetUp needs espeak-ng, ffmpeg and
// ffprobe, and speaks the English text into speechFile, which most tests import or replay.
class SystemRecognizerImportTest : public AppModelTest {
protected:
    void SetUp() override {
        for (const char *tool : {"espeak-ng", "ffmpeg", "ffprobe"})
            QUILLON_REQUIRE_TOOL(tool);
        SpeechService::Dependencies dependencies;
        // The real service writes its recordings below the test folder.
        dependencies.temporaryRoot = QString::fromStdString((folder / "recordings").string());
        recognizer = std::make_shared<SpeechService>(dependencies);
        // Speaker identification is on, so documents come out with speaker labels and
        // speakers->calls counts the speaker steps.
        speakers->setIsEnabled(true);
        fs::create_directories(speechFile.parent_path());
        fs::create_directories(folder / "recordings");
        MediaTools::speak(spokenText, speechFile, "en-us");
    }

    /// The real audio export service: exports write real M4A files beside the roads.
    void adjustServices(AppServices &services) override {
        // Its temporary folder is the test's tmp folder, which the video test later expects to be
        // empty.
        services.audioExport =
            std::make_shared<AudioExportService>(nullptr, nullptr, QString::fromStdString((folder / "tmp").string()));
    }

    /// Imports `path` in English and waits for the road to end.
    const TranscriptDocument &import(const fs::path &path) {
        AppModel &app = model();
        app.setSelectedLanguageCode(QStringLiteral("en-US"));
        app.importFiles({QString::fromStdString(path.string())});
        // hasCurrentTask guards the call until the road exists; the wait allows two minutes for
        // real recognition.
        EXPECT_TRUE(waitUntil([&] { return app.hasCurrentTask() && app.currentTask()->hasEnded(); },
                              std::chrono::minutes(2)));
        EXPECT_EQ(app.status(), AppStatus::idle()) << describe(app.status()).toStdString();
        // The newest document comes first in documents(), so after a single import it is that
        // import's document.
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
            // End times, and the duration below, may exceed the audio by half a second.
            EXPECT_LE(segment.endTime, audioSeconds + 0.5) << "times stay inside the audio";
            EXPECT_TRUE(segment.speaker && segment.speaker->startsWith("Speaker ")) << "speakers were identified";
        }
        EXPECT_GT(document.duration, 0.0);
        if (durationIsTheAudios)
            EXPECT_LE(document.duration, audioSeconds + 0.5);
        // The real service records the system engine's name and the language chosen before the
        // import.
        EXPECT_EQ(document.engineName, "Apple Speech");
        EXPECT_EQ(document.languageCode, "en-US");
    }

    /// Gives the model the real recognizer over a microphone that replays the spoken file at
    /// `speed`, starts a live recording in English and returns the microphone once it records.
    std::shared_ptr<platform::media::ReplayAudioInputBackend> startRecordingFromAReplayedMicrophone(double speed) {
        SpeechService::Dependencies dependencies;
        dependencies.temporaryRoot = QString::fromStdString((folder / "recordings").string());
        // fromFile replays speechFile at speed times its own pace. The recognizer is rebuilt
        // around it before model() uses it.
        auto microphone = platform::media::ReplayAudioInputBackend::fromFile(speechFile, speed);
        dependencies.audioInputBackend = microphone;
        recognizer = std::make_shared<SpeechService>(dependencies);
        AppModel &app = model();
        app.setSelectedLanguageCode(QStringLiteral("en-US"));
        app.toggleLiveTranscription();
        // Waiting for recording or failed ends early on a failure, so the next check prints it.
        EXPECT_TRUE(waitUntil([&] { return app.status() == AppStatus::recording() || app.status().isFailed(); }));
        EXPECT_EQ(app.status(), AppStatus::recording()) << describe(app.status()).toStdString();
        return microphone;
    }

    /// Where the sound of `media` first rises above a whisper, in seconds.
    static double firstSoundIn(const fs::path &media) {
        platform::media::AudioFile file(media);
        platform::media::AudioBuffer buffer(file.processingFormat(), 4096);
        int64_t frame = 0;
        // Reads blocks of up to 4096 frames. frame counts the frames of earlier blocks, so frame +
        // i is the sample's index in the whole file.
        while (const uint32_t read = file.read(buffer, 4096)) {
            // The first sample of channel 0 louder than 0.02 gives its time; e.g. index 11025 at
            // 22050 Hz is 0.5 s. A file that never gets that loud gives 0.
            for (uint32_t i = 0; i < read; ++i)
                if (std::abs(buffer.channel(0)[i]) > 0.02f)
                    return double(frame + i) / file.fileFormat().sampleRate;
            frame += read;
        }
        return 0;
    }

    static double secondsOf(const fs::path &media) {
        // ffprobe reports the duration as a string, hence stod.
        return std::stod(MediaTools::probe(media)["format"]["duration"].get<std::string>());
    }

    /// The spoken text `count` times, each followed by two seconds of silence: a talk long enough
    /// for the recognizer to report along the way, one result per phrase.
    fs::path phrasesWithPauses(int count) {
        const fs::path pause = folder / "input" / "pause.wav";
        // sox -n makes two seconds of silence at 22050 Hz mono, because sox joins inputs only when
        // they share rate and channels.
        MediaTools::sox({"-n", "-r", "22050", "-c", "1", pause.string(), "trim", "0", "2"});
        std::vector<std::string> parts;
        for (int index = 0; index < count; ++index) {
            parts.push_back(speechFile.string());
            parts.push_back(pause.string());
        }
        const fs::path talk = folder / "input" / "talk.wav";
        // The last name given to sox is its output. The inputs, speech and pause alternating count
        // times, are joined into talk.
        parts.push_back(talk.string());
        MediaTools::sox(parts);
        return talk;
    }

    // Built from the fixture's folder, which exists before this member is initialized.
    fs::path speechFile = folder / "input" / "morning.wav";
};

} // namespace

TEST_F(SystemRecognizerImportTest, AnAudioFileIsCopiedRecognizedAndLabelled) {
    const TranscriptDocument &document = import(speechFile);
    expectRecognizedSpeech(document, secondsOf(speechFile));
    // The title is the file's name without its extension.
    EXPECT_EQ(document.title, "morning");
    EXPECT_EQ(document.sourceKind, TranscriptDocument::SourceKind::audio);
    ASSERT_TRUE(document.sourceURL.has_value());
    const QString copy = document.sourceURL->toLocalFile();
    EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(model().mediaDirectory()).absoluteFilePath());
    // The copy in the media directory has the original's size.
    EXPECT_EQ(fs::file_size(copy.toStdString()), fs::file_size(speechFile));
    EXPECT_EQ(speakers->calls, 1);
    model().shutdown();
    // The stored document has as many segments as the one shown.
    EXPECT_EQ(storedDocuments().at(0).segments.size(), document.segments.size());
}

TEST_F(SystemRecognizerImportTest, AVideosAudioTrackIsExtractedToAPrivateM4AAndRecognized) {
    // Replaces the fixture's extraction with the real one.
    extractAudio = &AppServices::extractAudioTrack;
    const fs::path video = folder / "input" / "briefing.mp4";
    // -shortest cuts the longer stream, so the video ends with the shorter of the 4-second picture
    // and the speech.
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

TEST_F(SystemRecognizerImportTest, AVideosSoundThatStartsAfterItsPictureIsTimedOnThePicturesClock) {
    extractAudio = &AppServices::extractAudioTrack;
    // onset is the time at which the speech file itself becomes loud.
    const double onset = firstSoundIn(speechFile);
    struct Case {
        const char *name;
        double delay;
    };
    // The containers' own sound codecs (AAC, Vorbis); Matroska's demuxer does not even see a track
    // that starts this late when it looks ahead.
    for (const Case &c : {Case{"late.mp4", 2.0}, Case{"late.mkv", 10.0}}) {
        SCOPED_TRACE(c.name);
        const fs::path video = folder / "input" / c.name;
        // -itsoffset delays the speech input by delay seconds, and the picture runs 3 s past that
        // point. No audio codec is named, so each container uses its default.
        MediaTools::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=" + std::to_string(c.delay + 3),
                            "-itsoffset", std::to_string(c.delay), "-i", speechFile.string(), "-c:v", "mpeg4", video.string()});
        const TranscriptDocument &document = import(video);
        ASSERT_FALSE(document.segments.empty()) << "at least one word is heard";
        // The first segment must start at delay plus onset, within 0.3 s; e.g. 2.0 + 0.4 = 2.4 for
        // the MP4.
        EXPECT_NEAR(document.segments.front().startTime, c.delay + onset, 0.3)
            << "a segment's time is the time in the video the user plays";
        EXPECT_GE(document.duration, c.delay + 1.0);
    }
}

TEST_F(SystemRecognizerImportTest, ALiveSessionFromAReplayedMicrophoneKeepsItsPreviewAndStoresTheRecording) {
    // Replayed at four times its own pace.
    const auto microphone = startRecordingFromAReplayedMicrophone(4.0);
    AppModel &app = model();
    ASSERT_EQ(app.status(), AppStatus::recording());
    const QUuid id = app.liveDocumentID();
    ASSERT_TRUE(waitUntil([&] { return !app.document(id)->segments.empty(); }, std::chrono::minutes(1)))
        << "the preview shows what is heard";
    // Waits until the replayed microphone has delivered the whole file, so the stop comes after
    // all the speech.
    microphone->waitUntilFinished();
    app.toggleLiveTranscription();
    ASSERT_TRUE(waitUntil([&] { return !app.isStoppingLive(); }, std::chrono::minutes(1)));
    EXPECT_EQ(app.status(), AppStatus::idle()) << describe(app.status()).toStdString();

    const TranscriptDocument &document = *app.document(id);
    EXPECT_EQ(document.sourceKind, TranscriptDocument::SourceKind::live);
    ASSERT_TRUE(document.sourceURL.has_value());
    const QFileInfo stored(document.sourceURL->toLocalFile());
    // false: a live document's duration is the session's time, not the file's.
    expectRecognizedSpeech(document, secondsOf(stored.absoluteFilePath().toStdString()), false);
    // The stored recording is named Live-<ID>.caf after the document.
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
    // The document's duration grows as audio arrives; reaching half a second shows that the
    // microphone delivers.
    ASSERT_TRUE(waitUntil([&] { return app.document(id)->duration >= 0.5; })) << "the microphone delivers";

    app.shutdown();
    EXPECT_FALSE(recognizer->isRecording());
    // stopLive(false) gives no value because shutdown has already ended the session.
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
    // The recording is readable for at least 0.3 s.
    EXPECT_GT(secondsOf(kept.absoluteFilePath().toStdString()), 0.3) << "the audio recorded so far is readable";
}

TEST_F(SystemRecognizerImportTest, ExportingTheOriginalAudioDuringAnImportLeavesTheImportToFinish) {
    // The greeting ten times, each followed by a second of silence: the recognizer delivers one
    // result after another.
    const fs::path lecture = folder / "input" / "lecture.wav";
    // pad 0 1 appends one second of silence, and repeat 9 plays the result nine more times: ten
    // greetings in all.
    MediaTools::sox({speechFile.string(), lecture.string(), "pad", "0", "1", "repeat", "9"});
    const double seconds = secondsOf(lecture);
    AppModel &app = model();
    AudioExportService &audio = app.audioExportService();
    // Records each exportFailed emission, which here are the refused exports.
    QSignalSpy refusals(&app, &AppModel::exportFailed);
    app.setSelectedLanguageCode(QStringLiteral("en-US"));
    app.importFiles({QString::fromStdString(lecture.string())});
    ASSERT_TRUE(waitUntil([&] { return !app.documents().empty() && !app.documents().front().segments.empty(); },
                          std::chrono::minutes(2)))
        << "the import transcribes";
    const QUuid id = app.documents().front().id;
    // The imported document is selected, and exportOriginalAudio exports the selected document.
    ASSERT_EQ(app.selection(), id);
    ASSERT_FALSE(app.currentTask()->hasEnded()) << "the import still runs";

    // "Original Audio as M4A…" of the document being transcribed.
    const fs::path exported = folder / "lecture – original.m4a";
    chooser->answers.push_back(QString::fromStdString(exported.string()));
    app.exportOriginalAudio();
    // Starting the export must not cancel the running import.
    EXPECT_FALSE(app.currentTask()->isCancelled()) << "the export leaves the import alone";
    // Both must end: the import and the export.
    ASSERT_TRUE(waitUntil([&] { return app.currentTask()->hasEnded() && !audio.isExporting(); },
                          std::chrono::minutes(3)));
    EXPECT_EQ(app.status(), AppStatus::idle()) << describe(app.status()).toStdString();
    const TranscriptDocument &document = *app.document(id);
    expectRecognizedSpeech(document, seconds);
    // The last greeting starts about two seconds before the end.
    EXPECT_GT(document.segments.back().endTime, seconds - 2.5) << "the transcript reaches the last greeting";
    EXPECT_GT(document.duration, seconds - 2.5);
    EXPECT_EQ(speakers->calls, 1) << "the import went on to its speaker step";
    // The exported file's first stream must be AAC, and its length must match the lecture within
    // half a second.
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
    // The model's documents plus the tone document, so the lecture document stays.
    app.setDocuments(documents);
    app.setSelection(tone.id);
    const fs::path toneExport = folder / "tone – original.m4a";
    chooser->answers.push_back(QString::fromStdString(toneExport.string()));
    app.exportOriginalAudio();
    // Waits until the tone export is running.
    ASSERT_TRUE(waitUntil([&] { return audio.isExporting(); }));
    EXPECT_EQ(app.status(), AppStatus::preparing(QStringLiteral("Exporting the original audio as M4A…")));
    const fs::path again = folder / "again.m4a";
    chooser->answers.push_back(QString::fromStdString(again.string()));
    app.exportOriginalAudio();
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals[0][0].toString(),
              "The original audio is still being exported as M4A. Start the next audio export when it has finished.");
    // chooser->saved holds one entry per answered file dialog; two entries mean the refused third
    // export asked for none.
    EXPECT_EQ(chooser->saved.size(), 2u) << "the refused export asked for no file";
    EXPECT_TRUE(audio.isExporting()) << "the running export goes on";

    // cancelAllWork stops the running export at once; its error then reads the cancellation's
    // message.
    app.cancelAllWork();
    EXPECT_FALSE(audio.isExporting());
    ASSERT_TRUE(waitUntil([&] { return !audio.lastError().isEmpty(); })) << "the export ended";
    EXPECT_EQ(audio.lastError(), ventrix::CancellationError().what());
    EXPECT_EQ(app.status(), AppStatus::idle());
    // Neither the cancelled export nor the refused one leaves a file.
    EXPECT_FALSE(fs::exists(toneExport));
    EXPECT_FALSE(fs::exists(again));
}

TEST_F(SystemRecognizerImportTest, CorrectionsMadeWhileAFileIsRecognizedSurviveTheResultsThatFollow) {
    // Ten phrases, each followed by two seconds of silence.
    const fs::path talk = phrasesWithPauses(10);
    speakers->setIsEnabled(false);
    AppModel &app = model();
    app.setSelectedLanguageCode(QStringLiteral("en-US"));
    // The user corrects the first segment and deletes the second as soon as three are shown.
    QUuid corrected;
    QUuid deleted;
    double deletedStart = 0;
    std::size_t shownAtTheCorrections = 0;
    QObject::connect(&app, &AppModel::documentChanged, &app, [&](const QUuid &id) {
        const TranscriptDocument *document = app.document(id);
        // Acts only once, on the first change that shows at least three segments. corrected is set
        // below, so every later change returns early.
        if (!corrected.isNull() || !document || document->segments.size() < 3)
            return;
        shownAtTheCorrections = document->segments.size();
        corrected = document->segments[0].id;
        deleted = document->segments[1].id;
        // The start time is kept to check that no later segment comes back at the deleted one's
        // time.
        deletedStart = document->segments[1].startTime;
        app.updateSegmentText(QStringLiteral("Good morning, everybody!"), corrected, id);
        app.deleteSegment(deleted, id);
    });
    app.importFiles({QString::fromStdString(talk.string())});
    ASSERT_TRUE(waitUntil([&] { return app.currentTask()->hasEnded(); }, std::chrono::minutes(3)));
    QCoreApplication::processEvents();
    EXPECT_EQ(app.status(), AppStatus::idle()) << describe(app.status()).toStdString();
    ASSERT_FALSE(corrected.isNull());

    const auto expectCorrectionsKept = [&](const TranscriptDocument &document) {
        // Having more segments than were shown at the corrections proves that results arrived
        // after them.
        ASSERT_GT(document.segments.size(), shownAtTheCorrections) << "results came after the corrections";
        EXPECT_EQ(document.segments[0].id, corrected);
        EXPECT_EQ(document.segments[0].text, "Good morning, everybody!");
        for (const auto &segment : document.segments) {
            EXPECT_NE(segment.id, deleted) << "the deleted segment's identity moves nowhere";
            // No segment starts within half a second of the deleted one, so the recognizer's later
            // results did not bring it back.
            EXPECT_GT(std::abs(segment.startTime - deletedStart), 0.5) << "the deleted segment stays deleted";
        }
        // The talk ends in two seconds of silence; four seconds of slack cover that silence and
        // the last phrase.
        EXPECT_GT(document.duration, secondsOf(talk) - 4) << "recognized to the end";
    };
    expectCorrectionsKept(app.documents().front());
    app.shutdown();
    // The same must hold for what shutdown stored.
    expectCorrectionsKept(storedDocuments().front());
}

TEST_F(SystemRecognizerImportTest, AFileGivenWhileAnImportRunsIsTranscribedAfterItAndBothToTheirEnd) {
    // Eight phrases, so the first import runs long enough for the second file to arrive.
    const fs::path talk = phrasesWithPauses(8);
    AppModel &app = model();
    app.setSelectedLanguageCode(QStringLiteral("en-US"));
    // The second file is dropped as soon as the first shows its first words.
    bool dropped = false;
    QObject::connect(&app, &AppModel::documentChanged, &app, [&](const QUuid &id) {
        // dropped makes the handler import only once.
        if (dropped || !app.document(id) || app.document(id)->segments.empty())
            return;
        dropped = true;
        app.importFiles({QString::fromStdString(speechFile.string())});
    });
    app.importFiles({QString::fromStdString(talk.string())});
    // The wait needs both the drop and the end of the road, and the road's end covers both files.
    ASSERT_TRUE(waitUntil([&] { return dropped && app.currentTask()->hasEnded(); }, std::chrono::minutes(3)));
    QCoreApplication::processEvents();
    EXPECT_EQ(app.status(), AppStatus::idle()) << describe(app.status()).toStdString();
    ASSERT_EQ(app.documents().size(), 2u);
    // Newer documents come first, so the first file's document is last.
    const TranscriptDocument &first = app.documents().back();
    const TranscriptDocument &second = app.documents().front();
    EXPECT_EQ(first.title, "talk");
    EXPECT_EQ(second.title, "morning");
    expectRecognizedSpeech(first, secondsOf(talk));
    EXPECT_GT(first.duration, secondsOf(talk) - 4) << "the first file is recognized to its end";
    // At least seven segments for eight phrases.
    EXPECT_GE(first.segments.size(), 7u) << "one segment per phrase, give or take one";
    expectRecognizedSpeech(second, secondsOf(speechFile));
    // Each file reached its speaker step.
    EXPECT_EQ(speakers->calls, 2);
}

TEST_F(SystemRecognizerImportTest, DeletingTheDocumentBeingImportedEndsItsFileAndTheNextFileStarts) {
    // Ten minutes of talk, which the recognizer takes minutes to get through.
    const fs::path talk = folder / "input" / "long talk.wav";
    // pad 0 0.5 adds half a second after the greeting, and repeat 399 gives 400 greetings, over
    // ten minutes.
    MediaTools::sox({speechFile.string(), talk.string(), "pad", "0", "0.5", "repeat", "399"});
    ASSERT_GT(secondsOf(talk), 600);
    AppModel &app = model();
    app.setSelectedLanguageCode(QStringLiteral("en-US"));
    app.importFiles({QString::fromStdString(talk.string())});
    ASSERT_TRUE(waitUntil([&] { return !app.documents().empty() && !app.documents().front().segments.empty(); },
                          std::chrono::minutes(2)))
        << "the long talk is being recognized";
    const auto task = app.currentTask();
    app.importFiles({QString::fromStdString(speechFile.string())});
    // The second file joins the running road task instead of starting its own, and has no document
    // yet.
    ASSERT_EQ(app.currentTask(), task) << "the second file waits behind the long talk";
    ASSERT_EQ(app.documents().size(), 1u);
    const TranscriptDocument deleted = app.documents().front();

    // The log starts before the deletion, so only the statuses from there on are checked.
    StatusLog log(app);
    app.deleteDocuments(deleted);
    // Thirty seconds is far less than the long talk needs, so the next document can appear only
    // because the deleted file was given up.
    EXPECT_TRUE(waitUntil([&] { return !app.documents().empty(); }, std::chrono::seconds(30)))
        << "the next file starts as soon as the deleted one is given up, not once it is recognized";
    ASSERT_TRUE(waitUntil([&] { return task->hasEnded(); }, std::chrono::minutes(1)));
    QCoreApplication::processEvents();
    // The task itself is not cancelled: only the deleted file's work stopped.
    EXPECT_FALSE(task->isCancelled()) << "only the deleted file was stopped";
    EXPECT_EQ(app.status(), AppStatus::idle()) << describe(app.status()).toStdString();
    for (const auto &status : log.seen)
        EXPECT_FALSE(status.isFailed()) << describe(status).toStdString();
    ASSERT_EQ(app.documents().size(), 1u);
    EXPECT_EQ(app.documents().front().title, "morning");
    expectRecognizedSpeech(app.documents().front(), secondsOf(speechFile));
    EXPECT_EQ(speakers->calls, 1) << "the deleted file never reached its speaker step";

    app.shutdown();
    const std::vector<TranscriptDocument> stored = storedDocuments();
    ASSERT_EQ(stored.size(), 1u) << "nothing of the deleted document is stored";
    EXPECT_EQ(stored.front().title, "morning");
    // Media holds nothing that the stored documents do not name.
    EXPECT_EQ(unreferencedFiles(stored, {dataPath("Media")}), std::vector<std::string>{}) << "nor its media copy";
}

TEST_F(SystemRecognizerImportTest, MediaWithoutSpeechEndsAsAFailureAndKeepsTheDocumentAndItsMedia) {
    const fs::path silence = folder / "input" / "silence.wav";
    // Ten seconds of silence at 16 kHz mono.
    MediaTools::sox({"-n", "-r", "16000", "-c", "1", silence.string(), "trim", "0", "10"});
    // A RIFF/WAVE header for 16 kHz mono 16-bit audio whose data chunk holds no sample.
    const std::string header("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\x3e\x00\x00"
                             "\x00\x7d\x00\x00\x02\x00\x10\x00" "data" "\x00\x00\x00\x00",
                             44);
    const fs::path empty = folder.write("input/empty.wav", header);
    AppModel &app = model();
    app.setSelectedLanguageCode(QStringLiteral("en-US"));
    for (const fs::path &media : {silence, empty}) {
        SCOPED_TRACE(media.filename().string());
        // Each file gets its own import on the same model; the newest document comes first.
        app.importFiles({QString::fromStdString(media.string())});
        ASSERT_TRUE(waitUntil([&] { return app.currentTask()->hasEnded(); }, std::chrono::minutes(1)));
        QCoreApplication::processEvents();
        // Both files end with the same failure status.
        EXPECT_EQ(app.status(), AppStatus::failed("No clear speech was detected in the material."))
            << describe(app.status()).toStdString();
        const TranscriptDocument &document = app.documents().front();
        // The document is kept, titled after the file.
        EXPECT_EQ(document.title, QString::fromStdString(media.stem().string()));
        EXPECT_TRUE(document.segments.empty());
        ASSERT_TRUE(document.sourceURL.has_value()) << "the media stays, so the user can listen";
        EXPECT_TRUE(fs::exists(document.sourceURL->toLocalFile().toStdString()));
    }
    // Failed recognitions never reach the speaker step.
    EXPECT_EQ(speakers->calls, 0);
    app.shutdown();
    // Both documents are stored despite the failures.
    EXPECT_EQ(storedDocuments().size(), 2u);
}

namespace {

/// The real speech service over a recognizer that reports what the test hands it.
class ScriptedResultsImportTest : public AppModelTest {
protected:
    using Road = ScriptedRecognition::Road;

    // The model is given the real speech service built over the scripted recognizer.
    ScriptedResultsImportTest() { recognizer = recognition.service; }

    QUuid startRecognizing(Road road, const std::string &name) {
        // The import road gets a made audio file; the live road starts without one.
        return recognition.startRecognizing(model(), road, road == Road::import ? makeAudio(name) : QString());
    }
    bool waitForTheEndOf(Road road) { return ScriptedRecognition::waitForTheEndOf(model(), road); }
    // Hands the recognizer a result of words with their start times; isFinal ends the recognition.
    void deliver(const QUuid &id, const std::vector<std::pair<std::string, double>> &spoken, bool isFinal) {
        recognition.deliver(model(), id, spoken, isFinal);
    }

    static std::vector<QString> textsOf(const TranscriptDocument &document) {
        std::vector<QString> texts;
        for (const auto &segment : document.segments)
            texts.push_back(segment.text);
        return texts;
    }

    ScriptedRecognition recognition{folder.path()};
    // Declared after recognition, so it is initialized from a recognition that is already built.
    std::shared_ptr<ScriptedRecognizer> scripted = recognition.scripted;
};

} // namespace

// Every result holds the whole transcript so far, with new ids; words more than 1.1 s apart are
// segments of their own.
TEST_F(ScriptedResultsImportTest, EachResultIsMergedWithTheCorrectionsMadeSinceThePreviousOne) {
    speakers->setIsEnabled(false);
    AppModel &app = model();
    app.importFiles({makeAudio("hearing.wav")});
    // Waits until the scripted recognizer has been started, so the first delivery has a
    // recognition to feed.
    ASSERT_TRUE(waitUntil([&] { return scripted->started.load(); }));
    const QUuid id = app.documents().front().id;
    // Four words two seconds apart, more than 1.1 s between each, so four segments.
    deliver(id, {{"one", 0}, {"two", 2}, {"three", 4}, {"four", 6}}, false);
    const std::vector<TranscriptSegment> first = app.document(id)->segments;
    ASSERT_EQ(first.size(), 4u);

    app.updateSegmentText("One, corrected.", first[0].id, id);
    app.deleteSegment(first[1].id, id);
    app.assignSpeaker(first[2].id, "Bo");
    // The recognizer moves a start a little and revises a word it heard before.
    deliver(id, {{"one", 0}, {"two", 2}, {"three", 4.1}, {"for", 6}, {"five", 8}}, false);
    const TranscriptDocument &second = *app.document(id);
    // In the merge the corrected text stays and "two" stays deleted, while "three" and "for"
    // follow from the delivered words.
    EXPECT_EQ(textsOf(second), (std::vector<QString>{"One, corrected.", "three", "for", "five"}));
    ASSERT_EQ(second.segments.size(), 4u);
    const QUuid five = second.segments[3].id;
    app.updateSegmentText("Five!", five, id);

    // The final result adds "six" and ends the import.
    deliver(id, {{"one", 0}, {"two", 2}, {"three", 4.1}, {"for", 6}, {"five", 8}, {"six", 10}}, true);
    ASSERT_TRUE(waitUntil([&] { return app.currentTask()->hasEnded(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(app.status(), AppStatus::idle());

    const auto expectMerged = [&](const TranscriptDocument &document) {
        EXPECT_EQ(textsOf(document), (std::vector<QString>{"One, corrected.", "three", "for", "Five!", "six"}));
        ASSERT_EQ(document.segments.size(), 5u);
        EXPECT_EQ(document.segments[0].id, first[0].id);
        // first[2] is "three": it keeps its identity although its position moved from 2 to 1.
        EXPECT_EQ(document.segments[1].id, first[2].id) << "identities follow what was delivered, not positions";
        EXPECT_EQ(document.segments[1].speaker, "Bo");
        EXPECT_DOUBLE_EQ(document.segments[1].startTime, 4.1) << "times are the recognizer's";
        EXPECT_EQ(document.segments[2].id, first[3].id);
        EXPECT_EQ(document.segments[3].id, five);
        for (const auto &segment : document.segments) {
            EXPECT_NE(segment.id, first[1].id);
            if (segment.id != first[2].id) {
                // Every segment other than the one given "Bo" carries "Speaker 1".
                EXPECT_EQ(segment.speaker, "Speaker 1");
            }
        }
    };
    expectMerged(*app.document(id));
    app.shutdown();
    expectMerged(storedDocuments().front());
}

// The newest line of a result usually grows in the next one: a segment ends only at a longer pause
// than the recognizer's utterances. Words of half a second: "three", "four", "five" and "six" are
// one line, "seven" starts a line of its own.
TEST_F(ScriptedResultsImportTest, WhatTheUserChangesInTheNewestLineHoldsForTheWordsAndLinesThatFollow) {
    enum class Change { correct, remove, rename };
    struct Case {
        const char *name;
        Road road;
        Change change;
        std::vector<QString> texts;
        QString speaker;
    };
    const std::vector<Case> cases{
        {"an imported file, the newest line corrected", Road::import, Change::correct,
         {"one", "two", "Three, four five six", "seven"}, "Speaker 1"},
        {"an imported file, the newest line deleted", Road::import, Change::remove,
         {"one", "two", "four five six", "seven"}, "Speaker 1"},
        {"an imported file, its speaker renamed", Road::import, Change::rename,
         {"one", "two", "three four five six", "seven"}, "Anna"},
        {"a recording transcribed after Stop, the newest line corrected", Road::live, Change::correct,
         {"one", "two", "Three, four five six", "seven"}, "Speaker 1"},
        {"a recording transcribed after Stop, the newest line deleted", Road::live, Change::remove,
         {"one", "two", "four five six", "seven"}, "Speaker 1"},
        {"a recording transcribed after Stop, its speaker renamed", Road::live, Change::rename,
         {"one", "two", "three four five six", "seven"}, "Anna"},
    };
    speakers->setIsEnabled(false);
    AppModel &app = model();
    struct Recognized {
        QUuid id;
        std::vector<QString> texts;
        QString speaker;
    };
    std::vector<Recognized> recognized;
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own file name, and so its own document.
        const QUuid id = startRecognizing(c.road, "hearing " + std::to_string(++made) + ".wav");
        // Three words two seconds apart make three one-word segments; the newest is "three".
        deliver(id, {{"one", 0}, {"two", 2}, {"three", 4}}, false);
        ASSERT_EQ(app.document(id)->segments.size(), 3u);
        const QUuid newest = app.document(id)->segments.back().id;
        switch (c.change) {
        case Change::correct: app.updateSegmentText("Three,", newest, id); break;
        case Change::remove: app.deleteSegment(newest, id); break;
        case Change::rename:
            // The legend's rename acts on the shown transcript.
            app.setSelection(id);
            app.renameSpeaker("Speaker 1", "Anna");
            break;
        }
        // "four" at 4.6 and "five" at 5.2 are within 1.1 s of "three", so they join its line.
        deliver(id, {{"one", 0}, {"two", 2}, {"three", 4}, {"four", 4.6}, {"five", 5.2}}, false);
        // "six" at 5.8 joins that line too. "seven" at 8 is far enough away for a line of its own,
        // and this result is final.
        deliver(id, {{"one", 0}, {"two", 2}, {"three", 4}, {"four", 4.6}, {"five", 5.2}, {"six", 5.8}, {"seven", 8}},
                true);
        ASSERT_TRUE(waitForTheEndOf(c.road));
        EXPECT_EQ(app.status(), AppStatus::idle()) << describe(app.status()).toStdString();
        const TranscriptDocument &document = *app.document(id);
        EXPECT_EQ(textsOf(document), c.texts);
        ASSERT_EQ(document.segments.size(), c.texts.size());
        const TranscriptSegment &grown = document.segments[document.segments.size() - 2];
        if (c.change == Change::remove) {
            EXPECT_NE(grown.id, newest);
            // With "three" deleted, its words end at 4.5 (4 plus half a second), and the grown
            // line starts there.
            EXPECT_DOUBLE_EQ(grown.startTime, 4.5) << "from where the deleted words ended";
        } else {
            // A corrected or renamed line keeps its identity as it grows.
            EXPECT_EQ(grown.id, newest) << "the changed line grew";
        }
        for (const TranscriptSegment &segment : document.segments)
            EXPECT_EQ(segment.speaker, c.speaker) << segment.text.toStdString();
        // The document lists only that one speaker.
        EXPECT_EQ(document.speakers(), QStringList{c.speaker});
        // Kept to compare with what shutdown stores.
        recognized.push_back({id, c.texts, c.speaker});
    }
    app.shutdown();
    const std::vector<TranscriptDocument> stored = storedDocuments();
    for (const Recognized &expected : recognized) {
        const auto found = std::find_if(stored.begin(), stored.end(),
                                        [&](const TranscriptDocument &document) { return document.id == expected.id; });
        ASSERT_NE(found, stored.end());
        EXPECT_EQ(textsOf(*found), expected.texts);
        for (const TranscriptSegment &segment : found->segments)
            EXPECT_EQ(segment.speaker, expected.speaker);
    }
}

// Deleting the document whose file the recognizer works on ends that work on either road that
// recognizes a file, and the road is free for the user's next step at once.
TEST_F(ScriptedResultsImportTest, DeletingTheDocumentWhoseFileIsRecognizedEndsThatRecognition) {
    struct Case {
        const char *name;
        Road road;
    };
    speakers->setIsEnabled(false);
    AppModel &app = model();
    int made = 0;
    for (const Case &c : {Case{"an imported file", Road::import}, Case{"a recording transcribed after Stop", Road::live}}) {
        SCOPED_TRACE(c.name);
        const QUuid id = startRecognizing(c.road, "deleted " + std::to_string(++made) + ".wav");
        deliver(id, {{"one", 0}, {"two", 2}}, false);
        // Holding the task keeps it readable after the road lets it go, for the cancellation check
        // below.
        const std::shared_ptr<ScriptedRecognizer::Task> recognition = scripted->task;
        StatusLog log(app);
        app.deleteDocuments(*app.document(id));
        // The recognizer would go on until the test delivers its final result, which never comes.
        ASSERT_TRUE(waitForTheEndOf(c.road)) << "the deleted document's recognition goes on";
        // The deletion cancelled the scripted recognition.
        EXPECT_TRUE(recognition->cancelled);
        EXPECT_EQ(app.status(), AppStatus::idle()) << describe(app.status()).toStdString();
        EXPECT_FALSE(app.isWorkRunning());
        for (const auto &status : log.seen)
            EXPECT_FALSE(status.isFailed()) << describe(status).toStdString();
        EXPECT_EQ(app.document(id), nullptr);
        // No file in either data folder is left without a document.
        EXPECT_EQ(unreferencedFiles(app.documents(), {dataPath("Media"), dataPath("Recoverable Live Recordings")}),
                  std::vector<std::string>{})
            << "nothing of the deleted document is kept";
    }
    // The live road is free right after the deletion.
    app.toggleLiveTranscription();
    EXPECT_TRUE(waitUntil([&] { return app.isRecordingLive(); })) << "Start Live works";
    // Ends the session started above.
    app.cancelAllWork();
}
