// Speed of real tokenizers, single thread:
//   Encode / Decode   a byte-level BPE tokenizer on 1 MiB of English prose (MiB/s of text);
//   EncodeMarkup      the same tokenizer on 1 MiB of HTML-like markup, whose many "<" each begin
//                     a possible special token (MiB/s of text);
//   Load/<name>       building a tokenizer from its folder, files read and parsed included, for
//                     the speech engine's tokenizer and for a large (11 MB) Qwen-style file.
//
// Run: build/VentrixCore/VentrixCore_bench_TokenizerBench [--tokenizer=<folder>] [--large=<folder>]
//      [--prose=<file>]
// The tokenizer defaults to the shared whisper-small fixture (50,258-token byte-level vocabulary),
// the large one to the shared qwen3 fixture (151,643 tokens); the prose defaults to the system's
// licence texts, repeated up to 1 MiB.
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
std::filesystem::path largeTokenizerFolder = testsupport::sharedFixtures() / "tokenizers" / "qwen3";
std::filesystem::path proseFile;

constexpr std::size_t textSize = 1 << 20;

std::string readFile(const std::filesystem::path &path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
}

/// Cuts `text` to `textSize` bytes without ending inside a multi-byte character.
std::string cutToSize(std::string text) {
    text.resize(std::min(text.size(), textSize));
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    return text;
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
        while (text.size() < textSize) text += source;
        return cutToSize(std::move(text));
    }();
    return text;
}

/// The prose's lines as the items of an HTML page: links, emphasis, entities and comparisons.
const std::string &markup() {
    static const std::string text = [] {
        std::istringstream lines(prose());
        std::string text = "<html><body><ul>\n";
        std::size_t item = 0;
        for (std::string line; text.size() < textSize && std::getline(lines, line); ++item) {
            if (line.empty()) continue;
            text += "<li class=\"item\"><a href=\"#s" + std::to_string(item) + "\"><b>" + std::to_string(item) +
                    "</b></a> <span>" + line + "</span> <i>&lt;" + std::to_string(item % 7) + " &amp; < 8</i></li>\n";
        }
        return cutToSize(std::move(text));
    }();
    return text;
}

ventrix::HubApiWrapper offlineHub() {
    return ventrix::HubApiWrapper(std::filesystem::temp_directory_path() / "quillon-tokenizer-bench", std::string(),
                                  "http://127.0.0.1:1", false);
}

const ventrix::Tokenizer &tokenizer() {
    static const auto loaded = ventrix::AutoTokenizerWrapper::fromModelFolder(tokenizerFolder, offlineHub(), false);
    return *loaded;
}

void encodeText(benchmark::State &state, const std::string &text) {
    const auto &t = tokenizer();
    std::size_t tokens = 0;
    for (auto _ : state) {
        auto ids = t.encode(text, false);
        tokens = ids.size();
        benchmark::DoNotOptimize(ids.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["tokens"] = static_cast<double>(tokens);
}

void Encode(benchmark::State &state) { encodeText(state, prose()); }
void EncodeMarkup(benchmark::State &state) { encodeText(state, markup()); }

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

void Load(benchmark::State &state, const std::filesystem::path *folder) {
    const auto hub = offlineHub();
    for (auto _ : state) {
        auto loaded = ventrix::AutoTokenizerWrapper::fromModelFolder(*folder, hub, false);
        benchmark::DoNotOptimize(loaded.get());
    }
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(*folder / "tokenizer.json")) / 1e6;
}

BENCHMARK(Encode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(EncodeMarkup)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Decode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(Load, tokenizer, &tokenizerFolder)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(Load, large, &largeTokenizerFolder)->Unit(benchmark::kMillisecond)->MinTime(5.0);

} // namespace

int main(int argc, char **argv) {
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--tokenizer=", 12) == 0) tokenizerFolder = argv[i] + 12;
        else if (std::strncmp(argv[i], "--large=", 8) == 0) largeTokenizerFolder = argv[i] + 8;
        else if (std::strncmp(argv[i], "--prose=", 8) == 0) proseFile = argv[i] + 8;
        else rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    std::cout << "tokenizer: " << tokenizerFolder << "\nlarge tokenizer: " << largeTokenizerFolder << "\n";
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
