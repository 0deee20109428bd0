// One hour of audio through the file entry point, with real model archives whose stages do almost
// nothing: what is left is the engine's own work around the model calls (file loading, windowing,
// chunking, seeking, result bookkeeping). Each road is best run in its own process
// (--benchmark_filter=FullFile / =Incremental) so that its peak resident size stands alone.

#include "Murmelo/Engine/Murmelo.h"
#include "Murmelo/tests/EngineModelFolder.h"
#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"

#include "platform/ml/ProcessAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <malloc.h>

using namespace murmelo;

namespace {

constexpr int64_t kHello = 2425;     // " Hello" in the multilingual vocabulary
constexpr int64_t kEndOfText = 50257;
constexpr int64_t kTimeBegin = 50364;

/// The process's /proc/self/status field in KiB (VmRSS, VmHWM), 0 when missing.
long statusField(const std::string &name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            std::istringstream fields(line.substr(name.size() + 1));
            long kib = 0;
            fields >> kib;
            return kib;
        }
    }
    return 0;
}

/// Resets the peak resident size so that VmHWM afterwards shows the peak of the measured work.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

/// Samples the resident size while a run goes on and, at its highest, how much of the allocator's
/// memory was in use and how much was freed but held: a peak made of held free memory is the
/// allocator's doing, not data the engine keeps.
class PeakWatcher {
  public:
    PeakWatcher() : sampler_([this](std::stop_token stop) { sample(stop); }) {}
    void finish() {
        sampler_.request_stop();
        if (sampler_.joinable()) sampler_.join();
    }
    double liveMiB() const { return double(live_) / 1048576.0; }
    double heldFreeMiB() const { return double(heldFree_) / 1048576.0; }

  private:
    void sample(std::stop_token stop) {
        long highest = 0;
        while (!stop.stop_requested()) {
            const long resident = statusField("VmRSS");
            if (resident > highest) {
                highest = resident;
                const struct mallinfo2 heap = mallinfo2();
                live_ = heap.uordblks + heap.hblkhd;
                heldFree_ = heap.fordblks;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    size_t live_ = 0, heldFree_ = 0;
    std::jthread sampler_;
};

struct Fixture {
    testsupport::TemporaryDirectory folder{"quillon-bench"};
    std::filesystem::path audio;
    std::filesystem::path models;

    Fixture() {
        // 2.5 s of tone and 0.5 s of silence, 1,200 times: an hour with pauses like speech has.
        audio = folder.path() / "hour.wav";
        testsupport::MediaTools::sox({"-n", "-r", "16000", "-c", "1", "-b", "16", audio.string(), "synth", "2.5", "sine", "440",
                                      "vol", "0.3", "pad", "0", "0.5", "repeat", "1199"});
        // Every window ends at once: its one word, the closing timestamp, end of text.
        murmelo::testing::EngineModelFolder modelFolder;
        modelFolder.decoder.script = {0, 0, 0, kHello, kTimeBegin + 1500, kEndOfText};
        models = modelFolder.write(folder.path() / "model");
    }
};

Fixture &fixture() {
    static Fixture shared;
    return shared;
}

void transcribeHour(benchmark::State &state, const AudioInputOptions &input) {
    auto &files = fixture();
    MurmeloConfig config;
    config.modelFolder = files.models.string();
    config.verbose = false;
    config.load = true;
    config.download = false;
    const auto engine = Murmelo::create(config);

    double totalSeconds = 0, modelSeconds = 0, windowingSeconds = 0, loadingSeconds = 0, windows = 0;
    long baselineKiB = 0, peakKiB = 0;
    double heapLiveMiB = 0, heapHeldFreeMiB = 0;
    // A digest of every segment's tokens: it must not change when the engine's arithmetic does.
    uint64_t tokenDigest = 0;
    for (auto _ : state) {
        baselineKiB = statusField("VmRSS");
        resetPeakResident();
        const auto start = std::chrono::steady_clock::now();
        PeakWatcher watcher;
        const auto results = engine->transcribe(files.audio.string(), input);
        watcher.finish();
        heapLiveMiB = std::max(heapLiveMiB, watcher.liveMiB());
        heapHeldFreeMiB = std::max(heapHeldFreeMiB, watcher.heldFreeMiB());
        totalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peakKiB = std::max(peakKiB, statusField("VmHWM"));
        for (const auto &result : results) {
            const auto t = result->timings();
            // Time spent inside the three compiled models; everything else is the engine's.
            modelSeconds += t.logmels + t.encoding + t.decodingPredictions;
            windowingSeconds += t.audioProcessing;
            windows += t.totalDecodingWindows;
            for (const auto &segment : result->segments())
                for (int64_t token : segment.tokens)
                    tokenDigest = (tokenDigest * 31 + uint64_t(token)) % 1000000007u;
        }
        // The whole file's reading (full file), or reading and transcribing together (incremental).
        loadingSeconds += engine->currentTimings().audioLoading;
        benchmark::DoNotOptimize(results);
    }
    const double runs = double(state.iterations());
    state.counters["total_s"] = totalSeconds / runs;
    state.counters["model_s"] = modelSeconds / runs;
    state.counters["engine_share_%"] = 100.0 * (totalSeconds - modelSeconds) / totalSeconds;
    state.counters["windowing_s"] = windowingSeconds / runs;
    state.counters["audio_loading_s"] = loadingSeconds / runs;
    state.counters["windows"] = windows / runs;
    state.counters["token_digest"] = double(tokenDigest);
    state.counters["rss_before_MiB"] = double(baselineKiB) / 1024.0;
    state.counters["peak_rss_MiB"] = double(peakKiB) / 1024.0;
    state.counters["peak_growth_MiB"] = double(peakKiB - baselineKiB) / 1024.0;
    state.counters["heap_live_at_peak_MiB"] = heapLiveMiB;
    state.counters["heap_held_free_at_peak_MiB"] = heapHeldFreeMiB;
}

void BM_TranscribeHourFullFile(benchmark::State &state) {
    transcribeHour(state, AudioInputOptions(AudioInputOptions::SumChannels{}, AudioInputOptions::FullFile{}));
}
void BM_TranscribeHourIncremental(benchmark::State &state) {
    transcribeHour(state, AudioInputOptions(AudioInputOptions::SumChannels{}, AudioInputOptions::Incremental{120.0, 2}));
}

} // namespace

BENCHMARK(BM_TranscribeHourFullFile)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_TranscribeHourIncremental)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv) {
    // The application's allocator settings (QUILLON_BENCH_DEFAULT_ALLOCATOR=1 measures without them).
    if (!std::getenv("QUILLON_BENCH_DEFAULT_ALLOCATOR")) platform::ml::ProcessAllocator::applyModelCallSettings();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
