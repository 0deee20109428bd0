// Downloads one 512 MiB file from a loopback server with the resumable downloader and with the
// curl command line, side by side, and reports throughput and the growth of the peak resident
// memory while downloading. Run: VentrixCore_bench_DownloadThroughputBench

#include "VentrixCore/Hub/Downloader.h"

#include "platform/process/ChildProcess.h"
#include "testing/LoopbackServer.h"
#include "testing/TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

constexpr std::int64_t fileSize = 512LL * 1024 * 1024;
constexpr size_t blockSize = 1 << 20;

/// One server for every run: the body is generated block by block, so the server holds 1 MiB.
testsupport::LoopbackServer &server() {
    static testsupport::LoopbackServer *instance = [] {
        auto *created = new testsupport::LoopbackServer();
        static const std::string block = [] {
            std::string bytes(blockSize, '\0');
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 13);
            return bytes;
        }();
        created->get("/big.bin", [](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(size_t(fileSize), "application/octet-stream",
                                     [](size_t offset, size_t length, httplib::DataSink &sink) {
                                         const size_t inBlock = offset % blockSize;
                                         return sink.write(block.data() + inBlock, std::min(length, blockSize - inBlock));
                                     });
        });
        created->start();
        return created;
    }();
    return *instance;
}

long statusField(const std::string &name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1)); // kB
    }
    return 0;
}

/// Resets the peak resident size so that VmHWM afterwards shows the peak of the measured work.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

void downloadWithDownloader(benchmark::State &state, bool verifyDigest) {
    const std::string url = server().baseUrl() + "/big.bin";
    testsupport::TemporaryDirectory folder("quillon-bench");
    long growthKiB = 0;
    for (auto _ : state) {
        const auto partial = folder / "big.bin.incomplete";
        std::ofstream(partial).flush();
        const long before = statusField("VmRSS");
        resetPeakResident();
        ventrix::Downloader downloader(folder / "big.bin", partial, false);
        // A digest that cannot match still costs the full hash; the run then ends in a failure.
        const std::optional<std::string> digest = verifyDigest ? std::optional<std::string>(std::string(64, '0')) : std::nullopt;
        auto states = downloader.download(url, std::nullopt, std::nullopt, fileSize, std::chrono::seconds(10), 5, digest);
        while (auto next = states->pop()) {
            if (std::holds_alternative<ventrix::Downloader::Completed>(*next)) break;
            if (std::holds_alternative<ventrix::Downloader::Failed>(*next)) {
                if (!verifyDigest) state.SkipWithError("download failed");
                break;
            }
        }
        growthKiB = std::max(growthKiB, statusField("VmHWM") - before);
        std::filesystem::remove(folder / "big.bin");
        std::filesystem::remove(partial);
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
    state.counters["peak_rss_growth_MiB"] = double(growthKiB) / 1024.0;
}

void BM_Downloader(benchmark::State &state) { downloadWithDownloader(state, false); }
void BM_DownloaderVerifyingSha256(benchmark::State &state) { downloadWithDownloader(state, true); }

void BM_CurlCommandLine(benchmark::State &state) {
    const std::string url = server().baseUrl() + "/big.bin";
    testsupport::TemporaryDirectory folder("quillon-bench");
    for (auto _ : state) {
        platform::process::ChildProcess::Launch launch;
        launch.executable = "curl";
        launch.arguments = {"--silent", "--fail", "--output", (folder / "big.bin").string(), url};
        launch.environment = {{"PATH", "/usr/bin:/bin"}};
        platform::process::ChildProcess curl(launch);
        curl.start();
        if (!curl.wait().succeeded()) state.SkipWithError("curl failed");
        std::filesystem::remove(folder / "big.bin");
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}

} // namespace

BENCHMARK(BM_CurlCommandLine)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Downloader)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloaderVerifyingSha256)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
