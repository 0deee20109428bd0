// Encoding and decoding speed of a real byte-level BPE tokenizer on 1 MiB of English prose,
// single thread. Reports MiB/s of text (bytes of the text, both ways).
//
// Run: build/VentrixCore/VentrixCore_bench_TokenizerBench [--tokenizer=<folder>] [--prose=<file>]
// The tokenizer defaults to the shared whisper-small fixture (50,258-token byte-level vocabulary);
// the prose defaults to the system's licence texts, repeated up to 1 MiB.
#include "VentrixCore/Tokenizers/AutoTokenizerWrapper.h"
#include "VentrixCore/Tokenizers/Tokenizer.h"
#include "testing/ProjectPaths.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

std::filesystem::path tokenizerFolder = testsupport::sharedFixtures() / "tokenizers" / "whisper-small";
std::filesystem::path proseFile;

std::string readFile(const std::filesystem::path &path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
}

const std::string &prose() {
    static const std::string text = [] {
        std::string source;
        if (!proseFile.empty()) {
            source = readFile(proseFile);
        } else {
            for (const char *name : {"GPL-3", "LGPL-3", "Apache-2.0", "GFDL-1.3", "MPL-2.0", "Artistic", "GPL-2"}) {
                auto path = std::filesystem::path("/usr/share/common-licenses") / name;
                if (std::filesystem::exists(path)) source += readFile(path) + "\n";
            }
        }
        if (source.empty()) source = "The quick brown fox jumps over the lazy dog. ";
        std::string text;
        const std::size_t size = 1 << 20;
        while (text.size() < size) text += source;
        text.resize(size);
        // Do not end inside a multi-byte character.
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
        if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
        return text;
    }();
    return text;
}

const ventrix::Tokenizer &tokenizer() {
    static const auto loaded = [] {
        ventrix::HubApiWrapper hub(std::filesystem::temp_directory_path() / "quillon-tokenizer-bench", std::string(),
                                   "http://127.0.0.1:1", false);
        return ventrix::AutoTokenizerWrapper::fromModelFolder(tokenizerFolder, hub, false);
    }();
    return *loaded;
}

void Encode(benchmark::State &state) {
    const auto &t = tokenizer();
    const auto &text = prose();
    std::size_t tokens = 0;
    for (auto _ : state) {
        auto ids = t.encode(text, false);
        tokens = ids.size();
        benchmark::DoNotOptimize(ids.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["tokens"] = static_cast<double>(tokens);
}

void Decode(benchmark::State &state) {
    const auto &t = tokenizer();
    const auto &text = prose();
    const auto ids = t.encode(text, false);
    if (t.decode(ids) != text) state.SkipWithError("decoding does not give the text back");
    for (auto _ : state) {
        auto decoded = t.decode(ids);
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(Encode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Decode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv) {
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--tokenizer=", 12) == 0) tokenizerFolder = argv[i] + 12;
        else if (std::strncmp(argv[i], "--prose=", 8) == 0) proseFile = argv[i] + 8;
        else rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    std::cout << "tokenizer: " << tokenizerFolder << "\n";
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
