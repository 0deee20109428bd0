// One hour of audio through the whole diarization run with the test models (four speakers taking
// turns). Reports the run's time as a multiple of real time, the share of the run spent
// clustering, the process's CPU time and its peak resident memory.
#include "diarization/Models/PyannoteModelFiles.h"
#include "diarization/Run/PyannoteDiarizerActor.h"
#include "diarization/tests/SpeakerTestModels.cpp" // the test models' writer, shared with the tests
#include "platform/ml/MLModel.h"
#include "testing/TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

namespace {

namespace fs = std::filesystem;
namespace ml = platform::ml;
using Files = voxtrel::PyannoteModelFiles;

// Builds an hour of synthetic speaker turns and a diarizer over freshly written test models, then
// times one diarize call and publishes counters from the result and from the actor's timings.
// Writing and loading the models and building the audio all happen before the timed loop, so only
// diarize falls inside the wall and CPU measurements. cpuSeconds adds user and system time from
// getrusage, as seconds plus microseconds over 1e6, and is only meaningful as a difference taken
// around the call.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Peak resident size of the whole process so far, as getrusage reports it, divided by 1024. The
// peak never falls, so a later reading includes everything an earlier one saw.
double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::vector<float> hourOfTurns() {
    std::vector<std::pair<int, double>> turns;
    double total = 0;
    const double lengths[] = {45.0, 70.0, 30.0, 90.0, 55.0};
    // Lengths repeat every five turns (290 s) and speakers every three, so each speaker gets
    // varying lengths. Twelve cycles reach 3480 s. Then 45 s and 70 s bring the total to 3595 s,
    // and the min cuts the next 30 s turn to 5 s, ending at exactly 3600 s, the figure the
    // realtime counter divides by.
    for (int i = 0; total < 3600.0; ++i) {
        const double seconds = std::min(lengths[i % 5], 3600.0 - total);
        turns.emplace_back(i % 3, seconds);
        total += seconds;
    }
    return voxtrel::testing::speakerTurns(turns);
}

voxtrel::DiarizerConfig configIn(const fs::path &root) {
    const fs::path embedder = root / Files::embedderName / Files::embedderVersion / Files::variant;
    voxtrel::DiarizerConfig config;
    config.segmenterModel = std::make_shared<voxtrel::SpeakerSegmenterModel>(
        root / Files::segmenterName / Files::segmenterVersion / Files::variant / "SpeakerSegmenter.mlmodelc",
        ml::MLComputeUnits::cpuOnly, 4, true);
    config.embedderModel = std::make_shared<voxtrel::SpeakerEmbedderModel>(
        embedder / "SpeakerEmbedder.mlmodelc", ml::MLComputeUnits::cpuAndNeuralEngine,
        voxtrel::SpeakerPreEmbedderModel(embedder / "SpeakerEmbedderPreprocessor.mlmodelc"),
        voxtrel::PLDAEmbedderModel(root / Files::pldaName / Files::pldaVersion / Files::variant /
                                   "PldaProjector.mlmodelc"));
    config.embedderModel->loadModel(false);
    config.segmenterModel->loadModel(false);
    config.clusterer = std::make_shared<voxtrel::VBxClustering>(config.embedderModel->pldaModel()->phi());
    return config;
}

void diarizeOneHour(benchmark::State &state) {
    testsupport::TemporaryDirectory folder("voxtrel-bench");
    voxtrel::testing::writeSpeakerModels(folder.path());
    const auto audio = hourOfTurns();
    // Read after the audio exists but before the models load and the run starts, so it separates
    // the input's share from peak_MB.
    const double baseline = peakMegabytes();
    voxtrel::PyannoteDiarizerActor actor(configIn(folder.path()));
    voxtrel::DiarizationResult result;
    double cpu = 0, wall = 0;
    // Iterations(1) makes this loop run once, so wall, cpu and result hold that single run.
    for (auto _ : state) {
        const double cpuStart = cpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        result = actor.diarize(audio, nullptr, {});
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        cpu = cpuSeconds() - cpuStart;
    }
    const auto timings = actor.timings();

    const double chunks = static_cast<double>(timings.numberOfChunks);
    // Multiple of real time: a run taking 120 s gives 3600 / 120 = 30.
    state.counters["realtime"] = 3600.0 / wall;
    state.counters["speakers"] = static_cast<double>(result.speakerCount);
    state.counters["chunks"] = chunks;
    state.counters["embeddings"] = static_cast<double>(timings.numberOfEmbeddings);
    state.counters["cpu_s"] = cpu;
    // Clustering is the largest share of work done outside model predictions.
    state.counters["clustering_%"] = 100.0 * timings.clusteringTime / timings.fullPipeline;
    state.counters["clustering_ms"] = timings.clusteringTime;
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["audio_baseline_MB"] = baseline;
}
// UseRealTime reports the iteration's wall time, in seconds, rather than the main thread's CPU
// time.
BENCHMARK(diarizeOneHour)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
