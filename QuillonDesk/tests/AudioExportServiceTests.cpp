#include "QuillonDesk/Speech/AudioExportError.h"
#include "QuillonDesk/Speech/AudioExportService.h"
#include "QuillonDesk/Speech/VoicePreviewOutput.h"
#include "VentrixCore/Core/Cancellation.h"

#include "FakeSpeechSynthesis.h"
#include "HeldAudioExportService.h"
#include "QtTestApplication.h"
#include "WorkerRuns.h"
#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"
#include "testing/WavFile.h"

#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>
#include <future>

using namespace quillon;
using namespace quillon::tests;
using platform::synth::SpeechVoice;
using testsupport::MediaTools;
using testsupport::TemporaryDirectory;
using testsupport::WavFile;

namespace {

/// Records what a preview would play.
class RecordingPreviewOutput : public VoicePreviewOutput {
public:
    int *stops;
    int *frames;
    RecordingPreviewOutput(int *stops, int *frames) : stops(stops), frames(frames) {}
    void stop() override { ++*stops; }
    void play(const platform::media::AudioBuffer &buffer) override { *frames += int(buffer.frameLength()); }
};

bool isEmptyFolder(const std::filesystem::path &folder) {
    return std::filesystem::is_empty(folder);
}

TranscriptDocument documentOf(std::vector<std::pair<QString, QString>> speakerTexts, const QString &language = "en-US") {
    TranscriptDocument document;
    document.title = "Meeting";
    document.languageCode = language;
    double time = 0;
    for (auto &[speaker, text] : speakerTexts) {
        document.segments.emplace_back(time, time + 1, text, speaker.isEmpty() ? std::nullopt : std::optional(speaker));
        time += 1;
    }
    return document;
}

class AudioExportServiceTest : public ::testing::Test {
protected:
    AudioExportServiceTest() {
        testApplication();
        std::filesystem::create_directories(temporary);
        backend->setVoices({FakeSpeechSynthesisBackend::voice("en/a", "Alex", "en-us"),
                            FakeSpeechSynthesisBackend::voice("en/b", "Bea", "en-gb")});
        service = std::make_unique<quillon::tests::HeldAudioExportService>(
            backend, std::make_unique<RecordingPreviewOutput>(&previewStops, &previewFrames),
            QString::fromStdString(temporary.string()));
    }

    TemporaryDirectory dir;
    std::filesystem::path temporary = dir / "tmp";
    std::shared_ptr<FakeSpeechSynthesisBackend> backend = std::make_shared<FakeSpeechSynthesisBackend>();
    int previewStops = 0;
    int previewFrames = 0;
    /// The real service; its original-audio exports are held where a test says.
    std::unique_ptr<quillon::tests::HeldAudioExportService> service;
};

} // namespace

TEST_F(AudioExportServiceTest, SpeaksEachChunkWithItsSpeakersVoiceIntoOneM4A) {
    QUILLON_REQUIRE_TOOL("ffprobe");
    const auto document = documentOf({{"Anna", "Hello there."}, {"Bo", "Hi Anna, how was the trip?"}, {"Anna", "Long."}});
    QSignalSpy progress(service.get(), &AudioExportService::progressChanged);
    QSignalSpy exporting(service.get(), &AudioExportService::isExportingChanged);
    const auto destination = dir / "speech.m4a";

    const auto failure = runOnWorker([&] {
        service->exportSpeech(document, {{"Anna", "en/a"}, {"Bo", "en/b"}}, QString::fromStdString(destination.string()), 0.4f);
    });
    ASSERT_FALSE(failure) << messageOf(failure);

    std::vector<double> values;
    for (const auto &signal : progress) values.push_back(signal[0].toDouble());
    EXPECT_EQ(values, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    ASSERT_EQ(exporting.size(), 2);
    EXPECT_FALSE(service->isExporting());
    EXPECT_TRUE(service->lastError().isEmpty());
    EXPECT_TRUE(isEmptyFolder(temporary)) << "the work folder is removed";

    const auto utterances = backend->utterances();
    ASSERT_EQ(utterances.size(), 3u);
    EXPECT_EQ(utterances[1].text, "Hi Anna, how was the trip?");
    EXPECT_EQ(utterances[1].voiceIdentifier, "en/b");
    EXPECT_FLOAT_EQ(utterances[1].rate, 0.4f);

    const auto probe = MediaTools::probe(destination);
    EXPECT_EQ(probe["streams"][0]["codec_name"], "aac");
    // Three utterances of 0.2 s with two pauses of 0.22 s between them.
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 1.04, 1024.0 / 16000);
}

TEST_F(AudioExportServiceTest, RefusesBeforeStartingWhenThereIsNothingToSpeakOrNoVoice) {
    QSignalSpy changes(service.get(), &AudioExportService::isExportingChanged);
    auto failure = runOnWorker([&] {
        service->exportSpeech(documentOf({{"Anna", "  "}, {"Bo", ""}}), {}, QString::fromStdString((dir / "x.m4a").string()), 0.5f);
    });
    EXPECT_EQ(thrown<AudioExportError>(failure).kind(), AudioExportError::Kind::emptyTranscript);

    backend->setVoices({});
    failure = runOnWorker([&] {
        service->exportSpeech(documentOf({{"Anna", "Hi"}}), {}, QString::fromStdString((dir / "x.m4a").string()), 0.5f);
    });
    EXPECT_EQ(thrown<AudioExportError>(failure).errorDescription(), "No system voices are installed on this computer.");
    EXPECT_EQ(changes.size(), 0);
    EXPECT_TRUE(service->lastError().isEmpty());
}

TEST_F(AudioExportServiceTest, FailsAtTheFirstChunkOfASpeakerWithoutAVoice) {
    const auto document = documentOf({{"Anna", "One."}, {"Bo", "Two."}, {"Anna", "Three."}});
    const auto failure = runOnWorker([&] {
        service->exportSpeech(document, {{"Anna", "en/a"}, {"Bo", "gone/voice"}}, QString::fromStdString((dir / "x.m4a").string()), 0.5f);
    });
    const auto error = thrown<AudioExportError>(failure);
    EXPECT_EQ(error.kind(), AudioExportError::Kind::voiceUnavailable);
    EXPECT_EQ(service->lastError(), "The voice Bo is no longer available. Choose another voice.");
    EXPECT_DOUBLE_EQ(service->progress(), 0.25);
    EXPECT_EQ(backend->utterances().size(), 1u);
    EXPECT_FALSE(service->isExporting());
    EXPECT_TRUE(isEmptyFolder(temporary));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.m4a"));
}

// The sheet keys each voice by the speaker list's spelling; a later segment that spells the same
// name another way (composed or decomposed) is still spoken with that voice.
TEST_F(AudioExportServiceTest, SpeaksASpeakerWrittenInTwoSpellingsWithTheirVoice) {
    const auto document = documentOf({{"Zo\u00EB", "One."}, {"Bo", "Two."}, {"Zoe\u0308", "Three."}});
    QMap<QString, QString> voices;
    const QStringList speakers = AudioExportService::speakerNames(document.segments);
    ASSERT_EQ(speakers, (QStringList{"Zo\u00EB", "Bo"}));
    voices.insert(speakers[0], "en/a");
    voices.insert(speakers[1], "en/b");

    const auto failure = runOnWorker([&] {
        service->exportSpeech(document, voices, QString::fromStdString((dir / "x.m4a").string()), 0.5f);
    });
    ASSERT_FALSE(failure) << messageOf(failure);
    const auto utterances = backend->utterances();
    ASSERT_EQ(utterances.size(), 3u);
    EXPECT_EQ(utterances[2].text, "Three.");
    EXPECT_EQ(utterances[2].voiceIdentifier, "en/a");
    EXPECT_TRUE(std::filesystem::exists(dir / "x.m4a"));
}

TEST_F(AudioExportServiceTest, AnUtteranceWithoutAudioFails) {
    const auto failure = runOnWorker([&] {
        service->exportSpeech(documentOf({{"Anna", "[silent]"}}), {{"Anna", "en/a"}}, QString::fromStdString((dir / "x.m4a").string()), 0.5f);
    });
    EXPECT_EQ(thrown<AudioExportError>(failure).kind(), AudioExportError::Kind::synthesisFailed);
    EXPECT_EQ(service->lastError(), "System speech synthesis could not create audio from the text.");
    EXPECT_TRUE(isEmptyFolder(temporary));
}

TEST_F(AudioExportServiceTest, CancelStopsTheChunkBeingSpoken) {
    const auto document = documentOf({{"Anna", "First."}, {"Bo", "[hang] second"}});
    const QString destination = QString::fromStdString((dir / "x.m4a").string());

    // By the service's cancel.
    auto done = std::async(std::launch::async, [&] {
        service->exportSpeech(document, {{"Anna", "en/a"}, {"Bo", "en/b"}}, destination, 0.5f);
    });
    ASSERT_TRUE(waitUntil([&] { return backend->isHanging(); }));
    service->cancel();
    EXPECT_FALSE(service->isExporting()) << "cleared at once";
    EXPECT_THROW(done.get(), ventrix::CancellationError);
    ASSERT_TRUE(waitUntil([&] { return !service->lastError().isEmpty(); }));
    EXPECT_EQ(service->lastError(), ventrix::CancellationError().what());

    // By the road's own stop.
    std::stop_source road;
    auto stopped = std::async(std::launch::async, [&] {
        service->exportSpeech(document, {{"Anna", "en/a"}, {"Bo", "en/b"}}, destination, 0.5f, road.get_token());
    });
    ASSERT_TRUE(waitUntil([&] { return backend->isHanging(); }));
    road.request_stop();
    // The hanging utterance ends only when the writer is stopped; the stop reaches it through the
    // next chunk's check, so the road also cancels the service.
    service->cancel();
    EXPECT_THROW(stopped.get(), ventrix::CancellationError);
    EXPECT_TRUE(waitUntil([&] { return !service->isExporting(); }));
    EXPECT_TRUE(isEmptyFolder(temporary));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.m4a"));
}

TEST_F(AudioExportServiceTest, OrdersVoicesForTheLanguageAndAssignsThemInTurn) {
    using Quality = SpeechVoice::Quality;
    backend->setVoices({FakeSpeechSynthesisBackend::voice("en/z", "zed", "en"),
                        FakeSpeechSynthesisBackend::voice("sv/1", "Klara", "sv-SE"),
                        FakeSpeechSynthesisBackend::voice("sv/2", "Alva", "sv", Quality::premium, SpeechVoice::Gender::male),
                        FakeSpeechSynthesisBackend::voice("en/a", "Amy", "en-gb", Quality::enhanced),
                        FakeSpeechSynthesisBackend::voice("en/b", "bob", "en-us", Quality::standard, SpeechVoice::Gender::unspecified)});
    const auto ids = [](const std::vector<SpeechVoiceOption> &options) {
        std::vector<std::string> result;
        for (const auto &option : options) result.push_back(option.id.toStdString());
        return result;
    };
    EXPECT_EQ(ids(service->voiceOptions("sv-SE")), (std::vector<std::string>{"sv/2", "sv/1", "en/a", "en/b", "en/z"}));
    EXPECT_EQ(ids(service->voiceOptions("fi-FI")), (std::vector<std::string>{"sv/2", "en/a", "en/b", "sv/1", "en/z"}));
    const auto options = service->voiceOptions("en");
    EXPECT_EQ(options.back().gender, "female");
    EXPECT_EQ(options[1].gender, "neutral");
    EXPECT_EQ(options[1].displayName(), QString::fromUtf8("bob \u00B7 English (United States) \u00B7 neutral"));

    const auto swedish = documentOf({{"A", "x"}, {"B", "y"}, {"C", "z"}}, "sv-SE");
    EXPECT_EQ(service->defaultVoiceAssignments(swedish), (QMap<QString, QString>{{"A", "sv/2"}, {"B", "sv/1"}, {"C", "sv/2"}}));
    const auto finnish = documentOf({{"A", "x"}, {"B", "y"}}, "fi");
    EXPECT_EQ(service->defaultVoiceAssignments(finnish), (QMap<QString, QString>{{"A", "sv/2"}, {"B", "en/a"}}));
    backend->setVoices({});
    EXPECT_TRUE(service->defaultVoiceAssignments(finnish).isEmpty());
}

TEST_F(AudioExportServiceTest, PreviewCutsOffTheLastOneAndIgnoresAMissingVoice) {
    service->previewVoice("en/a", "This is the voice for Anna.");
    ASSERT_TRUE(waitUntil([&] { return previewFrames == int(2 * FakeSpeechSynthesisBackend::bufferFrames); }));
    EXPECT_EQ(previewStops, 1);
    service->previewVoice("gone/voice", "This is the voice for Bo.");
    EXPECT_EQ(previewStops, 2);
    EXPECT_EQ(backend->utterances().size(), 1u);
    EXPECT_EQ(backend->utterances()[0].rate, platform::synth::SpeechUtterance::defaultRate);
}

TEST_F(AudioExportServiceTest, ExportsTheOriginalAudioOfAVideo) {
    QUILLON_REQUIRE_TOOL("ffmpeg");
    MediaTools::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
                        "sine=frequency=500:duration=1", "-shortest", "-c:v", "mpeg4", "-c:a", "aac", (dir / "film.mp4").string()});
    MediaTools::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4", (dir / "mute.mp4").string()});
    const auto path = [&](const char *name) { return QString::fromStdString((dir / name).string()); };

    ASSERT_FALSE(runOnWorker([&] { service->exportOriginalAudio(path("film.mp4"), path("film.m4a")); }));
    EXPECT_DOUBLE_EQ(service->progress(), 1.0);
    EXPECT_EQ(MediaTools::probe(dir / "film.m4a")["streams"][0]["codec_name"], "aac");
    // Again to the same file: replaced.
    ASSERT_FALSE(runOnWorker([&] { service->exportOriginalAudio(path("film.mp4"), path("film.m4a")); }));

    auto failure = runOnWorker([&] { service->exportOriginalAudio(path("mute.mp4"), path("mute.m4a")); });
    EXPECT_EQ(thrown<AudioExportError>(failure).errorDescription(),
              "The audio file could not be created: the format is not supported for this file");
    EXPECT_EQ(service->lastError(), "The audio file could not be created: the format is not supported for this file");

    QSignalSpy changes(service.get(), &AudioExportService::lastErrorChanged);
    failure = runOnWorker([&] { service->exportOriginalAudio(path("missing.mp4"), path("x.m4a")); });
    EXPECT_EQ(thrown<AudioExportError>(failure).kind(), AudioExportError::Kind::missingSource);
    failure = runOnWorker([&] { service->exportOriginalAudio(path("film.mp4"), path("./film.mp4")); });
    EXPECT_EQ(thrown<AudioExportError>(failure).kind(), AudioExportError::Kind::exportFailed);
    EXPECT_EQ(changes.size(), 0) << "refused before anything changed";
    EXPECT_GT(std::filesystem::file_size(dir / "film.mp4"), 0u);
}

TEST_F(AudioExportServiceTest, CancelStopsTheOriginalAudioExport) {
    WavFile::write(dir / "long.wav", WavFile::sine(300, 120, 48000), 48000);
    const QString destination = QString::fromStdString((dir / "long.m4a").string());
    auto done = std::async(std::launch::async, [&] {
        service->exportOriginalAudio(QString::fromStdString((dir / "long.wav").string()), destination);
    });
    ASSERT_TRUE(waitUntil([&] { return service->isExporting(); }));
    service->cancel();
    EXPECT_FALSE(service->isExporting());
    EXPECT_THROW(done.get(), ventrix::CancellationError);
    EXPECT_FALSE(std::filesystem::exists(dir / "long.m4a"));
}

// The service writes one file at a time. Whichever export holds it, another asked for meanwhile
// is refused with the sentence that names the one that runs, which keeps its fields and its cancel.
TEST_F(AudioExportServiceTest, RunsOneExportAtATimeAndRefusesAnotherNamingTheOneThatRuns) {
    using Running = AudioExportService::RunningExport;
    WavFile::write(dir / "long.wav", WavFile::sine(300, 120, 48000), 48000);
    const QString source = QString::fromStdString((dir / "long.wav").string());
    const auto original = dir / "long.m4a";
    const auto speech = dir / "speech.m4a";
    const QMap<QString, QString> voices{{"Anna", "en/a"}, {"Bo", "en/b"}};
    const auto exportOriginal = [&] { service->exportOriginalAudio(source, QString::fromStdString(original.string())); };
    const auto speak = [&](const TranscriptDocument &document) {
        return [&, document] { service->exportSpeech(document, voices, QString::fromStdString(speech.string()), 0.5f); };
    };
    struct Order {
        const char *name;
        std::function<void()> first;
        std::function<void()> second;
        Running running;
        std::string refusal;
    };
    const std::vector<Order> orders{
        {"the original audio first", exportOriginal, speak(documentOf({{"Anna", "Hello."}})), Running::originalAudio,
         "The original audio is still being exported as M4A. Start the next audio export when it has finished."},
        {"the spoken text first", speak(documentOf({{"Anna", "First."}, {"Bo", "[hang] second"}})), exportOriginal,
         Running::speech,
         "The corrected text is still being spoken into an M4A file. Start the next audio export when it has "
         "finished."},
    };
    for (const Order &order : orders) {
        SCOPED_TRACE(order.name);
        // An original-audio export that runs first is held until it is cancelled.
        service->released = false;
        auto first = std::async(std::launch::async, order.first);
        const auto letGo = qScopeGuard([&] { service->released = true; });
        // A spoken export counts as settled once it waits in its hanging utterance: until then it
        // is still speaking the lines before it, and the count below would move on its own.
        ASSERT_TRUE(waitUntil(
            [&] { return service->isExporting() && (order.running != Running::speech || backend->isHanging()); }));
        const auto spoken = backend->utterances().size();

        const auto refused = runOnWorker(order.second);
        EXPECT_EQ(thrown<AudioExportError>(refused).kind(), AudioExportError::Kind::exportRunning);
        EXPECT_EQ(messageOf(refused), order.refusal);
        EXPECT_EQ(service->runningExportText().toStdString(), order.refusal);
        EXPECT_EQ(service->runningExport(), order.running);
        EXPECT_TRUE(service->isExporting()) << "the refused export leaves the running one's fields alone";
        EXPECT_TRUE(service->lastError().isEmpty());
        EXPECT_EQ(backend->utterances().size(), spoken) << "nothing of the refused export was spoken";

        service->cancel();
        EXPECT_THROW(first.get(), ventrix::CancellationError) << "Cancel still reaches the export that runs";
        EXPECT_FALSE(service->isExporting());
        EXPECT_TRUE(service->runningExportText().isEmpty());
    }
    EXPECT_FALSE(std::filesystem::exists(original));
    EXPECT_FALSE(std::filesystem::exists(speech));

    // Once nothing runs, the next export is taken at once and runs to its end.
    ASSERT_FALSE(runOnWorker(speak(documentOf({{"Anna", "Hello."}}))));
    EXPECT_TRUE(std::filesystem::exists(speech));
    EXPECT_DOUBLE_EQ(service->progress(), 1.0);
}

TEST(VoicePreviewOutput, TheSystemOutputPlaysOrStaysSilentWithoutADevice) {
    testApplication();
    auto output = VoicePreviewOutput::systemOutput();
    platform::media::AudioBuffer buffer(platform::media::AudioFormat{22050, 1}, 2205);
    buffer.setFrameLength(2205);
    output->play(buffer);
    output->play(buffer);
    output->stop();
    output->play(buffer);
    QCoreApplication::processEvents();
    output.reset();
}
