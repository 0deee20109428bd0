// M4A assembly and system-voice export against the command-line tools doing the same work, in one
// run on one machine:
//   - sixty one-minute files joined with 0.22 s pauses and encoded as AAC (64 kbit/s), through our
//     exporter and through ffmpeg's concat demuxer with the same encoder and bit rate;
//   - a 10,000-word transcript spoken with an espeak-ng voice: our synthesis into chunk files
//     against `espeak-ng -w` on the same text, and the whole export (synthesis, join, AAC) against
//     `espeak-ng -w` followed by the same ffmpeg encode.
// Each side runs once per repetition; compare the wall times (`--benchmark_repetitions=3`).
#include "QuillonDesk/Speech/AudioExportService.h"
#include "QuillonDesk/Speech/SpeechAudioChunk.h"
#include "QuillonDesk/Speech/SpeechUtteranceFileWriter.h"
#include "platform/media/AssetExporter.h"
#include "platform/process/ChildProcess.h"
#include "platform/synth/SpeechSynthesisBackend.h"
#include "testing/TemporaryDirectory.h"
#include "testing/WavFile.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>

using namespace quillon;
namespace fs = std::filesystem;

namespace {

constexpr int fileCount = 60;
constexpr int sampleRate = 24000;
constexpr int wordCount = 10000;

void run(const std::string &program, const std::vector<std::string> &arguments) {
    const auto result = platform::process::ChildProcess::run(program, arguments);
    if (!result.termination.succeeded()) throw std::runtime_error(program + " failed: " + result.standardError);
}

/// Sixty one-minute tones (16-bit WAV, as the engines write them) and the ffmpeg concat list that
/// joins them with the same pauses.
struct SixtyMinutes {
    // Declared before concatList, which is built from it: members are initialised in declaration
    // order, so moving this below would make concatList read an unconstructed folder.
    testsupport::TemporaryDirectory dir{"quillon-bench-m4a"};
    std::vector<fs::path> files;
    fs::path concatList = dir / "concat.txt";

    SixtyMinutes() {
        // The pause is size_t(0.22 * 24000) = 5280 samples of silence, written once and named in
        // the list between every pair of parts.
        testsupport::WavFile::write(dir / "pause.wav", std::vector<float>(size_t(0.22 * sampleRate), 0.0f), sampleRate, 1,
                                    testsupport::WavFile::Encoding::pcm16);
        // The list is a local stream, closed when the constructor returns, so it is complete on
        // disk before ffmpeg first reads it.
        std::ofstream list(concatList);
        for (int i = 0; i < fileCount; ++i) {
            files.push_back(dir / ("part-" + std::to_string(i) + ".wav"));
            // Each part is a sixty-second tone at its own pitch, from 200 Hz for part 0 to 790 Hz
            // for part 59.
            testsupport::WavFile::write(files.back(), testsupport::WavFile::sine(200 + 10 * i, 60, sampleRate), sampleRate, 1,
                                        testsupport::WavFile::Encoding::pcm16);
            // The pause goes before every part but the first, so the list reads part-0, pause,
            // part-1, and so on: 59 pauses in all, 12.98 s of silence.
            if (i > 0) list << "file '" << (dir / "pause.wav").string() << "'\n";
            list << "file '" << files.back().string() << "'\n";
        }
    }
};

// A function-local static, so the sixty files are written once, on the first call, and shared by
// both M4A benchmarks. Each benchmark calls this before its timed loop, so the writing is never
// timed.
SixtyMinutes &sixtyMinutes() {
    static SixtyMinutes files;
    return files;
}

void m4aAssemblyExporter(benchmark::State &state) {
    auto &input = sixtyMinutes();
    for (auto _ : state) {
        const auto composition = AudioExportService::combineAudioFiles(input.files);
        AudioExportService::exportM4A(composition, input.dir / "ours.m4a", {});
    }
}

void m4aAssemblyFfmpeg(benchmark::State &state) {
    auto &input = sixtyMinutes();
    for (auto _ : state) {
        // -safe 0 lets the concat list name absolute paths, -y overwrites the last iteration's
        // output, and -nostdin keeps ffmpeg from waiting on input.
        run("ffmpeg", {"-y", "-nostdin", "-loglevel", "error", "-f", "concat", "-safe", "0", "-i", input.concatList.string(),
                       "-c:a", "aac", "-b:a", "64k", (input.dir / "ffmpeg.m4a").string()});
    }
}

/// A 10,000-word transcript of two speakers taking turns every twenty words.
TranscriptDocument longTranscript() {
    static const std::vector<std::string> words{"the", "meeting", "agreed", "that", "budget", "for", "next", "quarter",
                                                "should", "cover", "travel", "and", "training", "while", "we", "review",
                                                "our", "plans", "with", "everyone"};
    // A fixed seed gives the same word sequence on every call, so every side of the comparison
    // speaks exactly the same text.
    std::mt19937 random(7);
    TranscriptDocument document;
    document.languageCode = "en-US";
    std::string text;
    for (int i = 0; i < wordCount; ++i) {
        text += words[random() % words.size()];
        // A period after every tenth word gives the voice sentences to end, as real speech would
        // have.
        text += (i % 10 == 9) ? ". " : " ";
        // A segment is closed after every twentieth word: 500 segments, none left over since
        // 10,000 divides by 20. At i = 19 the speaker is Anna, at i = 39 Bo, so the two take
        // turns. The times, i to i + 1, are only placeholders.
        if (i % 20 == 19) {
            document.segments.emplace_back(i, i + 1, QString::fromStdString(text), QString(i % 40 == 19 ? "Anna" : "Bo"));
            text.clear();
        }
    }
    return document;
}

// The first voice whose language is "en" or starts with "en-" is taken. If there is none, the
// benchmark throws before any timing starts.
std::string englishVoice(platform::synth::SpeechSynthesisBackend &backend) {
    for (const auto &voice : backend.voices()) {
        if (voice.language == "en" || voice.language.rfind("en-", 0) == 0) return voice.identifier;
    }
    throw std::runtime_error("no English voice is installed");
}

void systemVoiceSynthesis(benchmark::State &state) {
    const auto backend = platform::synth::SpeechSynthesisBackend::system();
    const std::string voice = englishVoice(*backend);
    // The chunks are made outside the timed loop, so only the rendering into files is measured.
    const auto chunks = SpeechAudioChunk::makeChunks(longTranscript().segments, AudioExportService::maximumChunkCharacters);
    testsupport::TemporaryDirectory dir("quillon-bench-voice");
    for (auto _ : state) {
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            // There is one writer per chunk, named by its index, so each iteration overwrites the
            // last iteration's files.
            auto writer = std::make_shared<SpeechUtteranceFileWriter>(dir / (std::to_string(i) + ".wav"), backend);
            writer->render({chunks[i].text.toStdString(), voice, platform::synth::SpeechUtterance::defaultRate});
        }
    }
    state.counters["chunks"] = double(chunks.size());
}

// The segments are written one per line to a file, and the file's path is returned, so espeak-ng
// reads the same words the synthesis side speaks.
std::string transcriptText(fs::path folder) {
    const auto document = longTranscript();
    std::string text;
    for (const auto &segment : document.segments) text += segment.text.toStdString() + "\n";
    std::ofstream(folder / "transcript.txt") << text;
    return (folder / "transcript.txt").string();
}

void systemVoiceEspeak(benchmark::State &state) {
    testsupport::TemporaryDirectory dir("quillon-bench-espeak");
    const std::string text = transcriptText(dir.path());
    for (auto _ : state) run("espeak-ng", {"-v", "en-us", "-f", text, "-w", (dir / "espeak.wav").string()});
}

void systemVoiceWholeExport(benchmark::State &state) {
    const auto backend = platform::synth::SpeechSynthesisBackend::system();
    const QString voice = QString::fromStdString(englishVoice(*backend));
    AudioExportService service(backend);
    const auto document = longTranscript();
    testsupport::TemporaryDirectory dir("quillon-bench-export");
    for (auto _ : state) {
        // Both speakers are given the same voice, so this export compares fairly with the
        // single-voice espeak-ng run.
        service.exportSpeech(document, {{"Anna", voice}, {"Bo", voice}}, QString::fromStdString((dir / "speech.m4a").string()),
                             platform::synth::SpeechUtterance::defaultRate);
    }
}

void systemVoiceEspeakThenFfmpeg(benchmark::State &state) {
    testsupport::TemporaryDirectory dir("quillon-bench-espeak-aac");
    const std::string text = transcriptText(dir.path());
    for (auto _ : state) {
        run("espeak-ng", {"-v", "en-us", "-f", text, "-w", (dir / "espeak.wav").string()});
        // The espeak-ng output is encoded with the same AAC encoder and 64 kbit/s rate as the
        // other M4A runs.
        run("ffmpeg", {"-y", "-nostdin", "-loglevel", "error", "-i", (dir / "espeak.wav").string(), "-c:a", "aac", "-b:a", "64k",
                       (dir / "espeak.m4a").string()});
    }
}

} // namespace

// Each side runs once per repetition, timed on the wall clock. Much of the work happens in child
// processes and worker threads, and this process's CPU time would not include it.
BENCHMARK(m4aAssemblyExporter)->Name("M4AAssembly/SixtyMinutes/Exporter")->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(m4aAssemblyFfmpeg)->Name("M4AAssembly/SixtyMinutes/FfmpegCommandLine")->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(systemVoiceSynthesis)->Name("SystemVoice/10000Words/SynthesisToChunkFiles")->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(systemVoiceEspeak)->Name("SystemVoice/10000Words/EspeakCommandLine")->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(systemVoiceWholeExport)->Name("SystemVoice/10000Words/WholeExportToM4A")->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(systemVoiceEspeakThenFfmpeg)->Name("SystemVoice/10000Words/EspeakThenFfmpegCommandLine")->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv); // the export service posts its field changes to it
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
