// The system recognizer on one hour of synthetic speech, beside the reference command-line
// recognizer on the same file in the same run. Reports wall time, processor time (user and
// system, which a busy machine disturbs less than wall time), the words recognized, and resident
// memory: at the start, the end, its peak and its growth over the hour (sampled every second) for
// our layer, the peak for the reference tool.
//
// The hour of speech is made once with espeak-ng and sox and kept in the temporary folder (or
// taken from QUILLON_SPEECH_BENCH_FILE, a 16 kHz mono 16-bit WAV file).

#include "platform/speech/SpeechRecognizer.h"
#include "testing/MediaTools.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

extern char **environ;

namespace {

using platform::speech::SpeechRecognitionError;
using platform::speech::SpeechRecognitionResult;

const char *const sentences[] = {
    "The committee met on Tuesday morning to review the budget for the coming year.",
    "Several members asked whether the new library would open before the winter.",
    "The weather has been mild, and the gardens along the river are full of flowers.",
    "Our team finished the report late in the evening and sent it to the director.",
    "Please remember to bring your notes and a copy of the agenda to the meeting.",
    "The train to the city leaves every twenty minutes from the north platform.",
    "Children from the local school visited the museum and asked many questions.",
    "After the long discussion, everyone agreed to try the simpler plan first.",
};

/// One hour of speech at 16 kHz, mono, 16-bit: the format the reference tool reads.
std::filesystem::path hourOfSpeech() {
    if (const char *given = std::getenv("QUILLON_SPEECH_BENCH_FILE")) return given;
    const auto folder = std::filesystem::temp_directory_path() / "quillon-speech-bench";
    const auto hour = folder / "hour-16k.wav";
    if (std::filesystem::exists(hour)) return hour;
    std::filesystem::create_directories(folder);
    // About eight minutes of text, spoken once and repeated to an hour: long enough that
    // repetition cannot be learned, short enough to synthesize quickly. A pause follows every
    // third sentence, as in read speech.
    std::ostringstream text;
    text << "<speak>";
    for (int i = 0; i < 160; ++i) {
        text << sentences[(i * 3 + i / 8) % 8] << ' ';
        if (i % 3 == 2) text << "<break time=\"700ms\"/> ";
    }
    text << "</speak>";
    const auto textFile = folder / "part.ssml";
    std::ofstream(textFile) << text.str();
    const auto part = folder / "part.wav";
    testsupport::MediaTools::run("espeak-ng", {"-m", "-v", "en-us", "-f", textFile.string(), "-w", part.string()});
    const auto part16 = folder / "part-16k.wav";
    testsupport::MediaTools::sox({part.string(), "-r", "16000", "-c", "1", "-b", "16", part16.string()});
    const double seconds = std::stod(testsupport::MediaTools::run("soxi", {"-D", part16.string()}));
    const int repeats = int(std::ceil(3600.0 / seconds));
    std::vector<std::string> arguments(size_t(repeats), part16.string());
    arguments.push_back((folder / "hour-untrimmed.wav").string());
    testsupport::MediaTools::sox(arguments);
    testsupport::MediaTools::sox({(folder / "hour-untrimmed.wav").string(), hour.string(), "trim", "0", "3600"});
    std::filesystem::remove(folder / "hour-untrimmed.wav");
    return hour;
}

double seconds(const timeval &time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; }

/// Processor time (user and system) this process has used so far, over all its threads.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void SystemRecognizerFile(benchmark::State &state) {
    const auto file = hourOfSpeech();
    auto recognizer = platform::speech::SpeechRecognizer::create("en-US");
    if (!recognizer) {
        state.SkipWithError("the en-US models are not installed");
        return;
    }
    for (auto _ : state) {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        size_t words = 0;
        std::string failure;
        const double startMegabytes = residentMegabytes();
        const double startProcessor = processorSeconds();
        std::atomic<double> peakMegabytes{startMegabytes};
        std::vector<double> samples;
        std::atomic<bool> sampling{true};
        std::thread sampler([&] {
            while (sampling) {
                const double now = residentMegabytes();
                samples.push_back(now);
                if (now > peakMegabytes) peakMegabytes = now;
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
        auto request = std::make_shared<platform::speech::SpeechURLRecognitionRequest>(file);
        request->shouldReportPartialResults = false;
        auto task = recognizer->recognitionTask(request, [&](const SpeechRecognitionResult *result, const SpeechRecognitionError *error) {
            if (!(result && result->isFinal) && !error) return;
            std::lock_guard guard(lock);
            if (result) words = result->bestTranscription.segments.size();
            if (error) failure = error->what();
            done = true;
            ended.notify_all();
        });
        {
            std::unique_lock guard(lock);
            ended.wait(guard, [&] { return done; });
        }
        const double usedProcessor = processorSeconds() - startProcessor;
        sampling = false;
        sampler.join();
        state.counters["cpu_s"] = usedProcessor;
        if (!failure.empty()) state.SkipWithError(failure.c_str());
        state.counters["words"] = double(words);
        state.counters["rss_start_MB"] = startMegabytes;
        state.counters["rss_peak_MB"] = peakMegabytes.load();
        // Growth over the hour: the last ten minutes' mean against the second ten minutes'
        // (the first minutes include loading the models).
        const size_t tenMinutes = 600;
        if (samples.size() > 3 * tenMinutes) {
            double early = 0;
            double late = 0;
            for (size_t i = tenMinutes; i < 2 * tenMinutes; ++i) early += samples[i];
            for (size_t i = samples.size() - tenMinutes; i < samples.size(); ++i) late += samples[i];
            state.counters["rss_growth_MB"] = (late - early) / double(tenMinutes);
        }
        state.counters["rss_end_MB"] = residentMegabytes();
    }
}

void ReferenceToolFile(benchmark::State &state) {
    const auto file = hourOfSpeech();
    const auto output = std::filesystem::temp_directory_path() / "quillon-speech-bench" / "reference.txt";
    std::filesystem::create_directories(output.parent_path());
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string fileArgument = file.string();
        std::vector<char *> argv = {const_cast<char *>("pocketsphinx_continuous"), const_cast<char *>("-infile"),
                                    const_cast<char *>(fileArgument.c_str()), const_cast<char *>("-logfn"),
                                    const_cast<char *>("/dev/null"), nullptr};
        pid_t child = 0;
        const int spawned = posix_spawnp(&child, "pocketsphinx_continuous", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            state.SkipWithError("pocketsphinx_continuous is not installed (scripts/setup installs it)");
            return;
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        std::ifstream text(output);
        size_t words = 0;
        std::string word;
        while (text >> word) ++words;
        state.counters["words"] = double(words);
        state.counters["rss_peak_MB"] = double(usage.ru_maxrss) / 1024.0;
        state.counters["cpu_s"] = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
}

} // namespace

BENCHMARK(SystemRecognizerFile)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(ReferenceToolFile)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
