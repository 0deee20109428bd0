/*
 * Tests the Kokoro and Chatterbox speech services end to end against stub engine packages. Each
 * test builds a transcript with documentOf and runs exportSpeech on a worker through runOnWorker.
 * It then checks the stage and progress signals, the thrown error and lastError, the stub call log
 * read by stubCalls, and that the temporary work folder is gone. setPythonScenario chooses the
 * stub's behaviour (skip-output, fail-speak, linger, fail-generate) before a run. The last tests
 * call the engine scripts directly through runScript, and check language codes, default voices and
 * the manifests' JSON keys.
 */
#include "QuillonDesk/Speech/AudioExportError.h"
#include "QuillonDesk/Speech/KokoroSpeechError.h"
#include "QuillonDesk/Speech/KokoroSpeechManifest.h"
#include "QuillonDesk/Speech/KokoroSpeechService.h"
#include "QuillonDesk/Speech/NeuralSpeechError.h"
#include "QuillonDesk/Speech/NeuralSpeechManifest.h"
#include "QuillonDesk/Speech/NeuralSpeechService.h"
#include "VentrixCore/Core/Cancellation.h"

#include "SpeechEngineFixture.h"
#include "WorkerRuns.h"
#include "testing/MediaTools.h"
#include "testing/ProjectPaths.h"
#include "testing/WavFile.h"
#include "platform/process/ChildProcess.h"

#include <QSignalSpy>

#include <fstream>

using namespace quillon;
using namespace quillon::tests;
using testsupport::MediaTools;

namespace {

namespace fs = std::filesystem;

// Makes one segment per pair, each one second long and back to back (0–1, 1–2, 2–3 …). An empty
// speaker name leaves that segment without a speaker.
TranscriptDocument documentOf(std::vector<std::pair<QString, QString>> speakerTexts, const QString &language = "sv-SE") {
    TranscriptDocument document;
    document.title = "Möte";
    document.languageCode = language;
    double time = 0;
    for (auto &[speaker, text] : speakerTexts) {
        document.segments.emplace_back(time, time + 1, text, speaker.isEmpty() ? std::nullopt : std::optional(speaker));
        time += 1;
    }
    return document;
}

class SpeechEngineSynthesis : public SpeechEngineFixture {
protected:
    // Output path inside the fixture's folder dir; the default name makes the destination an M4A
    // file.
    QString destination(const char *name = "speech.m4a") const { return QString::fromStdString((dir / name).string()); }
};

// Collects the first argument of every recorded signal as text, in emission order, so a whole
// stage sequence can be compared in one assertion.
std::vector<std::string> texts(const QSignalSpy &spy) {
    std::vector<std::string> result;
    for (const auto &signal : spy) result.push_back(signal[0].toString().toStdString());
    return result;
}

// Same as texts, for numeric first arguments such as progress values.
std::vector<double> numbers(const QSignalSpy &spy) {
    std::vector<double> result;
    for (const auto &signal : spy) result.push_back(signal[0].toDouble());
    return result;
}

} // namespace

TEST_F(SpeechEngineSynthesis, KokoroSpeaksEveryChunkWithAKnownVoiceIntoOneM4A) {
    QUILLON_REQUIRE_TOOL("ffprobe");
    KokoroSpeechService kokoro(environment());
    markInstalled(kokoro);
    const auto document = documentOf({{"A", "Hej!"}, {"B", "Hur mår du?"}, {"C", "Bra."}});
    QSignalSpy stages(&kokoro, &SpeechEngineService::stageChanged);
    QSignalSpy progress(&kokoro, &SpeechEngineService::progressChanged);

    const auto failure = runOnWorker([&] {
        // Speaker A has an exact voice name, B a name that differs only in case, and C no entry at
        // all. The speed 2.0 passed here is checked below to reach the engine as 1.25, so the
        // service does not pass the rate through unchanged.
        kokoro.exportSpeech(document, {{"A", "Bj\u00F6rn"}, {"B", "bj\u00F6rn"}}, 2.0, destination());
    });
    ASSERT_FALSE(failure) << messageOf(failure);
    EXPECT_EQ(texts(stages), (std::vector<std::string>{"Starting Kokoro Swedish\u2026", "Creating Swedish speech locally\u2026",
                                                       "Combining and exporting M4A\u2026", "Audio export complete"}));
    // Four progress values, as many as the stage texts above; 1.0 is reached only when the export
    // completes.
    EXPECT_EQ(numbers(progress), (std::vector<double>{0.03, 0.1, 0.9, 1.0}));
    EXPECT_FALSE(kokoro.isGenerating());
    EXPECT_TRUE(temporaryFolderIsEmpty()) << "the work folder is removed";
    EXPECT_EQ(readFile(pathOf(kokoro.helperPath())), KokoroSpeechService::scriptText().toStdString()) << "written before the run";

    const auto spoken = stubCalls(kokoro, "speak");
    ASSERT_EQ(spoken.size(), 3u);
    EXPECT_EQ(spoken[0]["voice"], "Bj\u00F6rn");
    EXPECT_EQ(spoken[1]["voice"], "Stina") << "a name that differs in case is no voice of the engine";
    EXPECT_EQ(spoken[2]["voice"], "Stina") << "a speaker without a voice";
    EXPECT_EQ(spoken[0]["speed"], 1.25);
    // Chunk files are numbered from zero with four digits, so the third chunk is 0002.wav.
    EXPECT_EQ(fs::path(spoken[2]["out"].get<std::string>()).filename(), "0002.wav");
    // rfind at position 0 tests for a prefix: the work folder's name must start with
    // Quillon-kokoro-speech-.
    EXPECT_TRUE(fs::path(spoken[0]["out"].get<std::string>()).parent_path().filename().string().rfind("Quillon-kokoro-speech-", 0) == 0);

    // Three tones of 0.2 s with two pauses of 0.22 s.
    const auto probe = MediaTools::probe(pathOf(destination()));
    EXPECT_EQ(probe["streams"][0]["codec_name"], "aac");
    // Expected length: 3 × 0.2 + 2 × 0.22 = 1.04 s. The tolerance is one AAC frame of 1024 samples
    // at 24 kHz, about 0.043 s.
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 1.04, 1024.0 / 24000);
}

// Refusals come before any state changes. The service is first not installed, then given a
// transcript with no real text; neither case emits isGeneratingChanged or sets a stage.
TEST_F(SpeechEngineSynthesis, KokoroRefusesBeforeStartingAndCleansUpAfterAFailure) {
    KokoroSpeechService kokoro(environment());
    QSignalSpy changes(&kokoro, &SpeechEngineService::isGeneratingChanged);
    auto failure = runOnWorker([&] { kokoro.exportSpeech(documentOf({{"A", "Hej"}}), {}, 1.0, destination()); });
    EXPECT_EQ(thrown<KokoroSpeechError>(failure).kind(), KokoroSpeechError::Kind::notInstalled);

    markInstalled(kokoro);
    // A whitespace-only text and an empty text both count as empty, so the whole transcript is
    // empty.
    failure = runOnWorker([&] { kokoro.exportSpeech(documentOf({{"A", "  "}, {"B", ""}}), {}, 1.0, destination()); });
    EXPECT_EQ(thrown<AudioExportError>(failure).kind(), AudioExportError::Kind::emptyTranscript);
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(kokoro.stage(), "");

    const auto three = documentOf({{"A", "Ett."}, {"B", "Två."}, {"A", "Tre."}});
    setPythonScenario(kokoro, "skip-output");
    failure = runOnWorker([&] { kokoro.exportSpeech(three, {}, 1.0, destination()); });
    EXPECT_EQ(thrown<KokoroSpeechError>(failure).kind(), KokoroSpeechError::Kind::missingOutput);
    EXPECT_EQ(kokoro.lastError(), "Kokoro finished without creating an audio file.");
    EXPECT_FALSE(kokoro.isGenerating());
    // Progress stays at 0.1, the value the successful run reports once speech creation starts. The
    // missing output was therefore found after generation had begun, and cleanup still ran.
    EXPECT_DOUBLE_EQ(kokoro.progress(), 0.1);
    EXPECT_TRUE(temporaryFolderIsEmpty());

    setPythonScenario(kokoro, "fail-speak");
    failure = runOnWorker([&] { kokoro.exportSpeech(three, {}, 1.0, destination()); });
    const auto error = thrown<KokoroSpeechError>(failure);
    EXPECT_EQ(error.kind(), KokoroSpeechError::Kind::generationFailed);
    // The recorded message wraps the engine's own message twice and ends with the last line of the
    // Python exception raised by the stub.
    EXPECT_TRUE(kokoro.lastError().startsWith("Kokoro Swedish could not create the audio: Kokoro could not create the audio: "));
    EXPECT_TRUE(kokoro.lastError().endsWith("RuntimeError: the voice Stina could not speak")) << kokoro.lastError().toStdString();
    EXPECT_FALSE(fs::exists(pathOf(destination())));
    EXPECT_TRUE(temporaryFolderIsEmpty());
}

TEST_F(SpeechEngineSynthesis, CancelTerminatesTheScriptRun) {
    KokoroSpeechService kokoro(environment());
    markInstalled(kokoro);
    setPythonScenario(kokoro, "linger");
    // std::async runs the export on its own thread, so the test thread stays free to call cancel
    // while the linger scenario keeps the script running.
    auto speaking = std::async(std::launch::async, [&] { kokoro.exportSpeech(documentOf({{"A", "Hej"}}), {}, 1.0, destination()); });
    // Waits for a logged speak call, so that cancel reaches a script that is already running
    // rather than one still starting.
    ASSERT_TRUE(waitUntil([&] { return !stubCalls(kokoro, "speak").empty(); }));
    kokoro.cancel();
    EXPECT_FALSE(kokoro.isGenerating());
    // The cancellation surfaces from the export thread as CancellationError through the future.
    EXPECT_THROW(speaking.get(), ventrix::CancellationError);
    // lastError is polled, not read once, before the cleanup checks.
    ASSERT_TRUE(waitUntil([&] { return !kokoro.lastError().isEmpty(); }));
    EXPECT_TRUE(temporaryFolderIsEmpty());
    EXPECT_FALSE(kokoro.activeRunner());
}

TEST_F(SpeechEngineSynthesis, ChatterboxSpeaksTheLanguageWithEachSpeakersSample) {
    QUILLON_REQUIRE_TOOL("ffmpeg");
    NeuralSpeechService chatterbox(environment());
    markInstalled(chatterbox);
    // anna.wav is a WAV sample, bo.m4a an AAC one made by ffmpeg, and silent.wav belongs to Dan,
    // who has no text in the document.
    testsupport::WavFile::write(dir / "anna.wav", testsupport::WavFile::sine(300, 0.5, 16000), 16000);
    MediaTools::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=400:duration=0.5", "-c:a", "aac", (dir / "bo.m4a").string()});
    testsupport::WavFile::write(dir / "silent.wav", testsupport::WavFile::sine(300, 0.5, 16000), 16000);
    const auto document = documentOf({{"Anna", "Hej."}, {"Bo", "Hallå."}, {"Cleo", "Tjena."}});

    const auto failure = runOnWorker([&] {
        // Cleo speaks but has no entry in the sample map; Dan has a sample but no segment.
        chatterbox.exportSpeech(document, "sv-SE",
                                {{"Anna", QString::fromStdString((dir / "anna.wav").string())},
                                 {"Bo", QString::fromStdString((dir / "bo.m4a").string())},
                                 {"Dan", QString::fromStdString((dir / "silent.wav").string())}},
                                destination());
    });
    ASSERT_FALSE(failure) << messageOf(failure);
    EXPECT_EQ(chatterbox.stage(), "Audio export complete");
    const auto generated = stubCalls(chatterbox, "generate");
    ASSERT_EQ(generated.size(), 3u);
    EXPECT_EQ(generated[0]["language_id"], "sv");
    EXPECT_EQ(generated[0]["cfg_weight"], 0.5);
    // Anna's and Bo's samples reach the engine as voice-0.wav and voice-1.wav in the work folder.
    EXPECT_EQ(fs::path(generated[0]["audio_prompt_path"].get<std::string>()).filename(), "voice-0.wav");
    EXPECT_EQ(fs::path(generated[1]["audio_prompt_path"].get<std::string>()).filename(), "voice-1.wav");
    // RIFF is the first four bytes of a WAV file, so Bo's AAC sample was converted before reaching
    // the engine.
    EXPECT_EQ(generated[1]["prompt_header"], "RIFF") << "a compressed sample arrives as WAV";
    EXPECT_TRUE(generated[2]["audio_prompt_path"].is_null()) << "a speaker without a sample speaks with the built-in voice";
    // The stub's save call shows the engine writing its chunks at 24000 Hz.
    EXPECT_EQ(stubCalls(chatterbox, "save").at(0)["sample_rate"], 24000);
    EXPECT_TRUE(temporaryFolderIsEmpty());
    EXPECT_TRUE(fs::exists(pathOf(destination())));
}

TEST_F(SpeechEngineSynthesis, ChatterboxRefusesALanguageAndABrokenSampleByName) {
    NeuralSpeechService chatterbox(environment());
    markInstalled(chatterbox);
    QSignalSpy changes(&chatterbox, &SpeechEngineService::isGeneratingChanged);
    // The refusal happens before generation starts, so isGeneratingChanged never fires and no work
    // folder is left behind.
    auto failure = runOnWorker([&] { chatterbox.exportSpeech(documentOf({{"A", "Tere"}}, "et-EE"), "et", {}, destination()); });
    EXPECT_EQ(messageOf(failure), "Chatterbox V3 does not support Estonian (Estonia). Choose a system voice for this transcript.");
    EXPECT_EQ(changes.size(), 0);
    EXPECT_TRUE(temporaryFolderIsEmpty());

    // A sample of a speaker without text is still checked.
    dir.write("empty.wav", "");
    dir.write("notes.txt", "not audio at all");
    // A zero-byte file and a text file fail the same way, and the message names the speaker whose
    // sample it is.
    for (const char *sample : {"empty.wav", "notes.txt"}) {
        failure = runOnWorker([&] {
            chatterbox.exportSpeech(documentOf({{"A", "Hej"}}), "sv", {{"Silent Sam", QString::fromStdString((dir / sample).string())}},
                                    destination());
        });
        EXPECT_EQ(messageOf(failure), "The voice sample for Silent Sam could not be read. Try another audio clip.") << sample;
        EXPECT_FALSE(chatterbox.isGenerating());
        EXPECT_TRUE(temporaryFolderIsEmpty());
    }
    // Every refusal above happened before the engine was started: the stub logged no call at all.
    EXPECT_TRUE(stubCalls(chatterbox).empty()) << "the engine never ran";

    setPythonScenario(chatterbox, "fail-generate");
    failure = runOnWorker([&] { chatterbox.exportSpeech(documentOf({{"A", "Hej"}}), "sv", {}, destination()); });
    EXPECT_TRUE(chatterbox.lastError().startsWith("Chatterbox could not create the audio: "));
    EXPECT_TRUE(chatterbox.lastError().endsWith("RuntimeError: generation failed for sv")) << chatterbox.lastError().toStdString();
}

TEST_F(SpeechEngineSynthesis, LanguageCodesAndDefaultVoices) {
    struct Case {
        QString identifier;
        QString code;
    };
    // Each case shows languageCode keeping the part before the first hyphen or underscore. An
    // empty identifier, or one without such a separator, comes back unchanged.
    for (const auto &item : std::vector<Case>{{"sv-SE", "sv"}, {"sv_SE", "sv"}, {"en", "en"}, {"zh-Hans-CN", "zh"}, {"", ""}, {"??", "??"}}) {
        EXPECT_EQ(NeuralSpeechService::languageCode(item.identifier), item.code) << item.identifier.toStdString();
    }
    // Estonian is not among the 23 supported codes, which is why the et-EE transcript was refused
    // above.
    EXPECT_EQ(NeuralSpeechService::supportedLanguageCodes().size(), 23);
    EXPECT_FALSE(NeuralSpeechService::supportedLanguageCodes().contains("et"));

    QStringList speakers;
    for (int i = 0; i < 11; ++i) speakers.append(QStringLiteral("S%1").arg(i));
    const auto voices = KokoroSpeechService::defaultVoiceAssignments(speakers);
    EXPECT_EQ(voices["S0"], "Stina");
    EXPECT_EQ(voices["S1"], "Bj\u00F6rn");
    EXPECT_EQ(voices["S2"], "Alice");
    // S10 gets Stina again, like S0, so the default assignment wraps around its voice list.
    EXPECT_EQ(voices["S10"], "Stina");
}

TEST_F(SpeechEngineSynthesis, ManifestsWriteAndReadTheirKeys) {
    const KokoroSpeechManifest kokoro{{{"Hej", "Stina", 1.0, "/w/0000.wav"}}};
    const auto kokoroJson = nlohmann::json(kokoro);
    // Kokoro items carry text, voice, speed and output keys, all written out.
    EXPECT_EQ(kokoroJson, nlohmann::json::parse(R"({"items":[{"text":"Hej","voice":"Stina","speed":1.0,"output":"/w/0000.wav"}]})"));
    EXPECT_EQ(kokoroJson.get<KokoroSpeechManifest>(), kokoro);

    // The first item has no voice sample, the second has one.
    const NeuralSpeechManifest neural{{{"Hej", "sv", std::nullopt, "/w/0000.wav"}, {"Då", "sv", "/w/voice-0.wav", "/w/0001.wav"}}};
    const auto neuralJson = nlohmann::json(neural);
    EXPECT_FALSE(neuralJson["items"][0].contains("voice_sample"));
    EXPECT_EQ(neuralJson["items"][1]["voice_sample"], "/w/voice-0.wav");
    EXPECT_EQ(neuralJson.get<NeuralSpeechManifest>(), neural);
    // The item lacks language and voice_sample. voice_sample is optional (item 0 round-trips
    // without it), so the missing language is what makes reading fail.
    EXPECT_THROW(nlohmann::json::parse(R"({"items":[{"text":"x","output":"y"}]})").get<NeuralSpeechManifest>(),
                 nlohmann::json::exception);
}

namespace {

/// Runs one engine script directly with the stand-in packages, as the fake python does.
struct ScriptRun {
    // Exit code of the python3 process.
    int status;
    // Standard output followed by standard error, so a search for a message covers both streams.
    std::string output;
    // One JSON object for each line the stubs wrote to the call log.
    std::vector<nlohmann::json> calls;
};

// Writes the script to script.py and runs it with python3, a minimal PATH, the stub packages on
// PYTHONPATH and the given scenario. It returns the status, the output and the parsed call log.
ScriptRun runScript(const testsupport::TemporaryDirectory &dir, const QString &script, const std::vector<std::string> &arguments,
                    const std::string &scenario = {}) {
    const auto scriptPath = dir.write("script.py", script.toStdString());
    const auto log = dir / "script-calls.log";
    // Clears the previous run's log so its lines cannot be read as calls of this run.
    std::filesystem::remove(log);
    std::vector<std::string> all{scriptPath.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto result = platform::process::ChildProcess::run(
        "/usr/bin/python3", all,
        {{"PATH", "/usr/bin:/bin"},
         {"PYTHONPATH", (testsupport::projectRoot() / "QuillonDesk/tests/speech-engine-stubs").string()},
         {"PYTHONDONTWRITEBYTECODE", "1"},
         {"STUB_SCENARIO", scenario},
         {"STUB_LOG", log.string()}});
    ScriptRun run{result.termination.exitCode, result.standardOutput + result.standardError, {}};
    std::ifstream in(log);
    // Each log line is parsed as its own JSON document.
    for (std::string line; std::getline(in, line);) run.calls.push_back(nlohmann::json::parse(line));
    return run;
}

} // namespace

TEST_F(SpeechEngineSynthesis, TheScriptsFollowTheirCommandLinesAndManifests) {
    const QString kokoro = KokoroSpeechService::scriptText();
    const QString chatterbox = NeuralSpeechService::scriptText();
    ASSERT_FALSE(kokoro.isEmpty());
    // The embedded script text must equal the resource file byte for byte.
    EXPECT_EQ(kokoro.toStdString(), readFile(testsupport::projectRoot() / "QuillonDesk/Resources/quillon_kokoro_sv.py"));
    EXPECT_EQ(chatterbox.toStdString(), readFile(testsupport::projectRoot() / "QuillonDesk/Resources/quillon_chatterbox.py"));

    // No option: the usage error, after the model was loaded.
    for (const auto &script : {kokoro, chatterbox}) {
        const auto usage = runScript(dir, script, {});
        EXPECT_EQ(usage.status, 2);
        EXPECT_NE(usage.output.find("--prepare or --manifest is required"), std::string::npos);
        ASSERT_FALSE(usage.calls.empty());
    }

    // An empty manifest: nothing written, nothing printed.
    dir.write("empty.json", R"({"items":[]})");
    const auto empty = runScript(dir, kokoro, {"--manifest", (dir / "empty.json").string()});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.output, "");

    // Defaults for missing keys, whole-number speeds, output folders made on demand, progress lines.
    dir.write("kokoro.json", nlohmann::json{{"items", {{{"text", "Hej"}, {"output", (dir / "new/a.wav").string()}},
                                                       {{"text", "Då"}, {"voice", "Nils"}, {"speed", 1}, {"output", (dir / "new/b.wav").string()}}}}}.dump());
    const auto spoken = runScript(dir, kokoro, {"--manifest", (dir / "kokoro.json").string()});
    EXPECT_EQ(spoken.status, 0) << spoken.output;
    // One JSON progress line is printed per finished item, counting completed against the
    // manifest's total.
    EXPECT_EQ(spoken.output, "{\"completed\": 1, \"total\": 2}\n{\"completed\": 2, \"total\": 2}\n");
    // The first item has no voice key and gets Stina; the second item's integer speed 1 reaches
    // the engine as the float 1.0.
    EXPECT_EQ(spoken.calls.at(1)["voice"], "Stina");
    EXPECT_EQ(spoken.calls.at(1)["speed"], 1.0);
    EXPECT_EQ(spoken.calls.at(2)["voice"], "Nils");
    EXPECT_TRUE(std::filesystem::exists(dir / "new/b.wav"));

    // Both options: prepare only.
    const auto both = runScript(dir, kokoro, {"--prepare", (dir / "ready").string(), "--manifest", (dir / "kokoro.json").string()});
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(readFile(dir / "ready"), "Kokoro Swedish 0.1.0 ready\n");
    EXPECT_EQ(both.calls.size(), 11u) << "the engine and its ten voices, no speech";

    // Chatterbox: an empty sample means the built-in voice; a missing language fails the run.
    dir.write("chatterbox.json", nlohmann::json{{"items", {{{"text", "Hej"}, {"language", "sv"}, {"voice_sample", ""},
                                                            {"output", (dir / "deep/c.wav").string()}},
                                                           {{"text", "Då"}, {"output", (dir / "deep/d.wav").string()}}}}}.dump());
    const auto generated = runScript(dir, chatterbox, {"--manifest", (dir / "chatterbox.json").string()});
    // Items run in order and the run stops at the first failure. c.wav is written, but d.wav,
    // which has no language, never is, and the KeyError appears in the combined output.
    EXPECT_NE(generated.status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "deep/c.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir / "deep/d.wav"));
    EXPECT_TRUE(generated.calls.at(1)["audio_prompt_path"].is_null());
    EXPECT_NE(generated.output.find("KeyError: 'language'"), std::string::npos);
}
