// One hour of 44.1 kHz stereo audio (MP3, M4A and Ogg Vorbis) loaded as 16 kHz mono samples, side
// by side with the ffmpeg command line doing the same conversion, and the energy VAD over the loaded
// hour. Vorbis has no exact packet durations, so its reader decodes the file once more to count it.
//
// The hour-long files are made once with ffmpeg in $TMPDIR/quillon-bench-audio and kept for later
// runs. Run: build/Murmelo/Murmelo_bench_AudioLoadingBench
#include "Murmelo/Audio/AudioProcessor.h"
#include "Murmelo/Audio/EnergyVAD.h"
#include "testing/MediaTools.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

std::filesystem::path benchFolder() {
    const char *tmp = std::getenv("TMPDIR");
    auto folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "quillon-bench-audio";
    std::filesystem::create_directories(folder);
    return folder;
}

/// Tone bursts of 3 s with 2 s pauses, different in each channel, for an hour.
std::filesystem::path hourOf(const std::string &extension) {
    const auto path = benchFolder() / ("hour." + extension);
    if (std::filesystem::exists(path)) return path;
    const auto partial = benchFolder() / ("partial." + extension);
    testsupport::MediaTools::ffmpeg({"-f", "lavfi", "-i",
                                     "aevalsrc=0.5*sin(2*PI*440*t)*gt(mod(t\\,5)\\,2)|0.4*sin(2*PI*660*t)*gt(mod(t\\,5)\\,2):s=44100:d=3600",
                                     "-ac", "2", "-b:a", "128k", partial.string()});
    std::filesystem::rename(partial, path);
    return path;
}

std::vector<float> &loadedHour() {
    static std::vector<float> samples = murmelo::AudioProcessor::loadAudioAsFloatArray(hourOf("m4a").string(),
                                                                                         murmelo::AudioInputOptions::SumChannels{});
    return samples;
}

std::map<std::string, double> &ffmpegSeconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

void FfmpegCommandLine(benchmark::State &state, const std::string &extension) {
    const auto path = hourOf(extension);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        testsupport::MediaTools::run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", path.string(), "-ac", "1", "-ar", "16000", "-f",
                                                "f32le", "-y", "/dev/null"});
        ffmpegSeconds()[extension] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}

void LoadAsFloatArray(benchmark::State &state, const std::string &extension) {
    const auto path = hourOf(extension);
    size_t count = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto samples = murmelo::AudioProcessor::loadAudioAsFloatArray(path.string(), murmelo::AudioInputOptions::SumChannels{});
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        count = samples.size();
        benchmark::DoNotOptimize(samples.data());
    }
    state.counters["samples"] = double(count);
    if (ffmpegSeconds().count(extension)) state.counters["x_ffmpeg"] = seconds / ffmpegSeconds()[extension];
}

void EnergyVadOverTheHour(benchmark::State &state) {
    const auto &samples = loadedHour();
    const murmelo::EnergyVAD vad;
    size_t voiced = 0;
    for (auto _ : state) {
        const auto flags = vad.voiceActivity(samples);
        voiced = size_t(std::count(flags.begin(), flags.end(), true));
        benchmark::DoNotOptimize(voiced);
    }
    state.counters["voiced_frames"] = double(voiced);
    state.counters["x_realtime"] = benchmark::Counter(double(samples.size()) / 16000.0, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK_CAPTURE(FfmpegCommandLine, mp3, std::string("mp3"))->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(LoadAsFloatArray, mp3, std::string("mp3"))->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(FfmpegCommandLine, m4a, std::string("m4a"))->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(LoadAsFloatArray, m4a, std::string("m4a"))->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(FfmpegCommandLine, ogg, std::string("ogg"))->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(LoadAsFloatArray, ogg, std::string("ogg"))->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(EnergyVadOverTheHour)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
