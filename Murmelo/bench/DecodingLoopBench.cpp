// The decoding loop's own cost per token: filters, sampler, cache copies and bookkeeping, with a
// scripted decoder whose forward step only hands back prepared arrays.

#include "Murmelo/Decoding/Float16.h"
#include "Murmelo/Decoding/GreedyTokenSampler.h"
#include "Murmelo/Decoding/TextDecoder.h"
#include "Murmelo/Decoding/WhisperTokenizerWrapper.h"

#include "platform/ml/ProcessAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

#include <cstring>
#include <map>
#include <random>

using namespace murmelo;
using platform::ml::MLMultiArray;
using platform::ml::MLMultiArrayDataType;

namespace {

// Sizes of the scripted model's outputs; kSequence is both the cache length and the script length.
constexpr int64_t kVocabulary = 51865;
constexpr int64_t kEmbed = 1280;
constexpr int64_t kSequence = 224;
constexpr int64_t kFrames = 1500;
// Same id BenchTokenizer gives "<|0.00|>", so kTimeBegin + n is the n-th timestamp token.
constexpr int64_t kTimeBegin = 50364;

// A vocabulary of the usual layout whose text tokens decode to short words.
class BenchTokenizer : public WhisperTokenizerWrapper::CoreTokenizer {
public:
    std::vector<int64_t> encode(const std::string &) const override { return {}; }
    std::string decode(std::span<const int64_t> tokens) const override {
        std::string text;
        // Ids below 50257 decode to " w" plus their last two digits, e.g. 1037 gives " w37"; every
        // other id, timestamps included, gives "<|s|>".
        for (auto t : tokens) text += t < 50257 ? " w" + std::to_string(t % 100) : "<|s|>";
        return text;
    }
    std::optional<int64_t> convertTokenToId(const std::string &token) const override {
        // Only these special tokens resolve; any other string gives nullopt.
        static const std::map<std::string, int64_t> ids = {
            {"<|endoftext|>", 50257}, {"<|startoftranscript|>", 50258}, {"<|en|>", 50259},
            {"<|translate|>", 50358}, {"<|transcribe|>", 50359}, {"<|startofprev|>", 50361},
            {"<|nospeech|>", 50362}, {"<|notimestamps|>", 50363}, {"<|0.00|>", 50364}, {" ", 220}};
        const auto found = ids.find(token);
        if (found == ids.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::string> convertIdToToken(int64_t) const override { return std::nullopt; }
};

// Logits with a realistic spread, one strong token per step following a script of text with a
// timestamp pair every 24 tokens, never the end token (the window runs its full 223 steps).
class ScriptedDecoder : public TextDecoder {
public:
    // The fixed seed makes the background logits, and so the chosen tokens and their digest, the
    // same on every run.
    ScriptedDecoder() {
        std::mt19937 random(7);
        std::normal_distribution<float> spread(-2.0f, 2.5f);
        background_.resize(size_t(kVocabulary));
        for (auto &h : background_) h = float16::fromFloat(spread(random));
        int64_t time = 0;
        for (int64_t step = 0; step < kSequence; ++step) {
            // Always below 41000, so a text token unless overwritten below.
            int64_t token = 1000 + (step * 37) % 40000;
            // Time grows by 25 at each step with step % 24 == 3, and the next step reuses it, so
            // both tokens of a pair are equal: steps 3 and 4 give kTimeBegin + 25, steps 27 and 28
            // give kTimeBegin + 50.
            if (step >= 3 && step % 24 == 3) time += 25;
            if (step >= 3 && (step % 24 == 3 || step % 24 == 4)) token = kTimeBegin + time;
            script_.push_back(token);
        }
    }

    std::optional<int64_t> logitsSize() const override { return kVocabulary; }
    std::optional<int64_t> kvCacheEmbedDim() const override { return kEmbed; }
    std::optional<int64_t> kvCacheMaxSequenceLength() const override { return kSequence; }
    std::optional<int64_t> windowSize() const override { return kFrames; }
    std::optional<int64_t> embedSize() const override { return 2; }

    std::optional<TextDecoderMLMultiArrayOutputType> computeLogits(const TextDecoderMLMultiArrayInputType &input,
                                                                   std::stop_token) override {
        // The cache length is the step index into script_, so it must stay below kSequence.
        const auto step = int64_t(input.cacheLength.value(0));
        // The background is copied back on every call so that the previous step's raised entry is
        // cleared before this step's token is raised.
        std::memcpy(logits_.dataPointer(), background_.data(), background_.size() * sizeof(uint16_t));
        logits_.data<uint16_t>()[script_[size_t(step)]] = float16::fromFloat(12.0f);
        // The same arrays are handed back on every call; only logits_ changes.
        return TextDecoderMLMultiArrayOutputType{logits_, DecodingCache{keys_, values_, alignment_}};
    }

private:
    std::vector<uint16_t> background_;
    std::vector<int64_t> script_;
    MLMultiArray logits_{{1, 1, kVocabulary}, MLMultiArrayDataType::float16};
    MLMultiArray keys_{{1, kEmbed, 1, 1}, MLMultiArrayDataType::float16};
    MLMultiArray values_{{1, kEmbed, 1, 1}, MLMultiArrayDataType::float16};
    MLMultiArray alignment_{{1, kFrames}, MLMultiArrayDataType::float16};
};

// Builds one scripted decoder and its prefilled inputs once, then decodes a full window per
// iteration and reports per-token costs of the loop's own stages.
void decodeWindow(benchmark::State &state, bool withProgress) {
    auto decoder = std::make_shared<ScriptedDecoder>();
    auto tokenizer = std::make_shared<WhisperTokenizerWrapper>(std::make_shared<BenchTokenizer>());
    decoder->setTokenizer(tokenizer);
    decoder->setIsModelMultilingual(true);
    const DecodingOptions options = DecodingOptions::make({.compressionRatioThreshold = std::nullopt,
                                                           .logProbThreshold = std::nullopt,
                                                           .firstTokenLogProbThreshold = std::nullopt});
    MLMultiArray encoderOutput({1, 2, 1, kFrames}, MLMultiArrayDataType::float16);
    // Prefill starts from 50258, the id BenchTokenizer gives "<|startoftranscript|>".
    auto inputs = decoder->prefillCache(decoder->makeDecoderInputs({50258}), options);
    // 50257 is the id BenchTokenizer gives "<|endoftext|>", a token the script never raises.
    GreedyTokenSampler sampler(0, 50257, options);
    DecodingProgressCallback callback;
    // The empty callback measures the loop without progress reporting; this one adds that cost
    // without ever asking the loop to stop.
    if (withProgress) callback = [](const TranscriptionProgress &) -> std::optional<bool> { return std::nullopt; };
    // A digest of one window's chosen tokens: it must not change when the loop's arithmetic does.
    uint64_t tokenDigest = 0;
    double steps = 0, ownSeconds = 0, filtering = 0, sampling = 0, caching = 0, tokens = 0;
    for (auto _ : state) {
        // Inputs are reused, so each iteration must reset them before decoding again.
        inputs->reset(kSequence);
        const auto result = decoder->decodeWindow(encoderOutput, *inputs, sampler, options, callback);
        const auto &t = *result.timings;
        steps += t.totalDecodingLoops;
        // The loop's time minus the time inside computeLogits is the loop's own cost.
        ownSeconds += t.decodingLoop - t.decodingPredictions;
        filtering += t.decodingFiltering;
        sampling += t.decodingSampling;
        caching += t.decodingKvCaching;
        tokens += double(result.tokens.size());
        // Reset per iteration, so the digest reflects only the last window; the modulus keeps it
        // below 1000000007, exactly representable as a double counter.
        tokenDigest = 0;
        for (int64_t token : result.tokens)
            tokenDigest = (tokenDigest * 31 + uint64_t(token)) % 1000000007u;
    }
    state.counters["tokens/window"] = tokens / double(state.iterations());
    state.counters["token_digest"] = double(tokenDigest);
    // Sums over all iterations divided by all loop steps give microseconds per token.
    state.counters["own us/token"] = ownSeconds / steps * 1e6;
    state.counters["filter us/token"] = filtering / steps * 1e6;
    state.counters["sample us/token"] = sampling / steps * 1e6;
    state.counters["kv us/token"] = caching / steps * 1e6;
}

void BM_DecodeWindow224Tokens(benchmark::State &state) { decodeWindow(state, false); }
void BM_DecodeWindow224TokensWithProgress(benchmark::State &state) { decodeWindow(state, true); }

} // namespace

BENCHMARK(BM_DecodeWindow224Tokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWindow224TokensWithProgress)->Unit(benchmark::kMillisecond);
// Allocator settings must be applied before any benchmark runs, unless the environment variable
// asks to measure without them.
int main(int argc, char **argv) {
    // The application's allocator settings (QUILLON_BENCH_DEFAULT_ALLOCATOR=1 measures without them).
    if (!std::getenv("QUILLON_BENCH_DEFAULT_ALLOCATOR")) platform::ml::ProcessAllocator::applyModelCallSettings();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
