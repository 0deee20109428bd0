// The process runner's own cost per run: /bin/true through NeuralProcessRunner against a bare
// posix_spawn + waitpid of the same program, interleaved in one loop so that both see the same
// load. The ratio (runner time / bare time) should stay at or below 1.2.
#include "QuillonDesk/AI/NeuralProcessRunner.h"
#include "platform/process/ChildEnvironment.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

void spawnBare() {
    char program[] = "/bin/true";
    char *argv[] = {program, nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, program, nullptr, nullptr, argv, environ) != 0) throw std::runtime_error("spawn failed");
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

void runThroughRunner(const quillon::NeuralProcessRunner::Launch &launch) {
    quillon::NeuralProcessRunner runner(launch);
    if (runner.runWithCancellation({}) != 0) throw std::runtime_error("/bin/true failed");
}

void RunnerAgainstBareSpawn(benchmark::State &state) {
    quillon::NeuralProcessRunner::Launch launch;
    launch.executable = "/bin/true";
    launch.environment = platform::process::ChildEnvironment::standard();
    Clock::duration bare{}, runner{};
    for (auto _ : state) {
        const auto start = Clock::now();
        spawnBare();
        const auto middle = Clock::now();
        runThroughRunner(launch);
        const auto end = Clock::now();
        bare += middle - start;
        runner += end - middle;
    }
    const auto microseconds = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / double(state.iterations());
    };
    state.counters["bare_us"] = microseconds(bare);
    state.counters["runner_us"] = microseconds(runner);
    state.counters["ratio"] = microseconds(runner) / microseconds(bare);
}
BENCHMARK(RunnerAgainstBareSpawn)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
