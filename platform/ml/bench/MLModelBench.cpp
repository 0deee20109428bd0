// A prediction through the compiled-model layer against the same TorchScript forward called directly,
// for an encoder-sized model: [1, 80, 1, 3000] float16 in, [1, 384, 1, 1500] float16 out. The direct
// call gets a float32 tensor that is already prepared and keeps its float32 result, so the difference
// is everything the layer adds: checks, float16 widening of a padded input, narrowing of the output.

#include "platform/ml/MLModel.h"
#include "platform/ml/PixelBuffer.h"
#include "platform/ml/ProcessAllocator.h"
#include "testing/TemporaryDirectory.h"
#include "testing/models/ModelArchiveBuilder.h"

#include <benchmark/benchmark.h>
#include <ATen/Parallel.h>
#include <torch/script.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include <sys/resource.h>

namespace {

using namespace platform::ml;

struct EncoderFixture {
    testsupport::TemporaryDirectory folder{"quillon-bench"};
    std::filesystem::path path;
    // Same inputs and outputs, nearly no arithmetic: the layer's own cost in absolute terms.
    std::filesystem::path cheapPath = testsupport::ModelArchiveBuilder(R"(
        def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
            x = inputs["melspectrogram_features"]
            return {"encoder_output_embeds": torch.zeros([1, 384, 1, 1500]) + x[0, 0, 0, 0]}
    )")
                                          .input("melspectrogram_features", "float16", {1, 80, 1, 3000})
                                          .output("encoder_output_embeds", "float16", {1, 384, 1, 1500})
                                          .writeCompiledModel(folder.path(), "CheapEncoder");

    EncoderFixture() {
        std::vector<float> weight(384 * 80 * 3);
        for (std::size_t i = 0; i < weight.size(); ++i) weight[i] = std::sin(static_cast<float>(i) * 0.37f) * 0.05f;
        std::vector<float> bias(384);
        for (std::size_t i = 0; i < bias.size(); ++i) bias[i] = static_cast<float>(i % 7) * 0.01f;
        path = testsupport::ModelArchiveBuilder(R"(
            def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
                x = inputs["melspectrogram_features"]
                y = torch.conv2d(x, self.weight, self.bias, [1, 2], [0, 1])
                return {"encoder_output_embeds": torch.gelu(y)}
        )")
                   .buffer("weight", {384, 80, 1, 3}, weight)
                   .buffer("bias", {384}, bias)
                   .input("melspectrogram_features", "float16", {1, 80, 1, 3000})
                   .output("encoder_output_embeds", "float16", {1, 384, 1, 1500})
                   .writeCompiledModel(folder.path(), "AudioEncoder");
    }
};

EncoderFixture &fixture() {
    static EncoderFixture instance;
    return instance;
}

const std::filesystem::path &modelPath(const benchmark::State &state) {
    return state.range(0) ? fixture().path : fixture().cheapPath;
}

void BM_DirectTorchScriptForward(benchmark::State &state) {
    torch::jit::Module module = torch::jit::load((modelPath(state) / "model.pt").string());
    module.eval();
    c10::InferenceMode inferenceMode;
    const at::Tensor input = torch::randn({1, 80, 1, 3000});
    for (auto _ : state) {
        c10::Dict<std::string, at::Tensor> inputs;
        inputs.insert("melspectrogram_features", input);
        auto output = module.forward({inputs}).toGenericDict().at("encoder_output_embeds").toTensor();
        benchmark::DoNotOptimize(output.data_ptr());
    }
}

void BM_PredictionThroughLayer(benchmark::State &state) {
    MLModel model(modelPath(state));
    auto buffer = PixelBuffer::createFloat16(3000, 80);
    MLMultiArray mel(*buffer, {1, 80, 1, 3000});
    for (int64_t i = 0; i < mel.count(); i += 1) mel.data<Float16>()[mel.offset(i)] = Float16::fromFloat(std::sin(0.001f * i));
    const MLDictionaryFeatureProvider input({{"melspectrogram_features", mel}});
    for (auto _ : state) {
        auto output = model.prediction(input);
        benchmark::DoNotOptimize(output.featureValue("encoder_output_embeds")->dataPointer());
    }
}

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

long threadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

MLDictionaryFeatureProvider melInput() {
    auto buffer = PixelBuffer::createFloat16(3000, 80);
    MLMultiArray mel(*buffer, {1, 80, 1, 3000});
    for (int64_t i = 0; i < mel.count(); i += 1) mel.data<Float16>()[mel.offset(i)] = Float16::fromFloat(std::sin(0.001f * i));
    return MLDictionaryFeatureProvider({{"melspectrogram_features", mel}});
}

/// One TorchScript module called directly, with an input tensor prepared once.
struct DirectCall {
    torch::jit::Module module;
    at::Tensor tensor;

    DirectCall(const std::filesystem::path &path, const MLMultiArray &mel)
        : module(torch::jit::load((path / "model.pt").string())) {
        module.eval();
        c10::InferenceMode inferenceMode;
        tensor = at::empty({1, 80, 1, 3000});
        for (int64_t i = 0; i < mel.count(); ++i) tensor.data_ptr<float>()[i] = static_cast<float>(mel.value(i));
    }
    void operator()() {
        c10::InferenceMode inferenceMode;
        c10::Dict<std::string, at::Tensor> inputs;
        inputs.insert("melspectrogram_features", tensor);
        auto output = module.forward({inputs}).toGenericDict().at("encoder_output_embeds").toTensor();
        benchmark::DoNotOptimize(output.data_ptr());
    }
};

// Every call of one iteration is timed on this thread's CPU clock (page faults included, which run
// on the thread): on a shared, loaded machine separate benchmarks run minutes apart under different
// load, which swamps a few-percent gap. Per round (repetition) it reports the encoder-sized forward
// pass called directly, the layer's own cost per call (the layer around a trivial model with the
// same features, minus that model called directly) in microseconds and as a percentage of the
// encoder-sized pass, and the page faults per layer call. A fixed iteration count keeps a round
// from being sized in one speed regime and run in another.
void BM_LayerCostPerRound(benchmark::State &state) {
    const auto input = melInput();
    const MLMultiArray &mel = *input.featureValue("melspectrogram_features");
    DirectCall encoderDirect(fixture().path, mel), cheapDirect(fixture().cheapPath, mel);
    MLModel encoder(fixture().path), cheap(fixture().cheapPath);
    auto throughLayer = [&](const MLModel &model) {
        auto output = model.prediction(input);
        benchmark::DoNotOptimize(output.featureValue("encoder_output_embeds")->dataPointer());
    };
    double encoderSeconds = 0, encoderLayerSeconds = 0, cheapSeconds = 0, cheapLayerSeconds = 0;
    long layerFaults = 0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        encoderDirect();
        const double t1 = threadSeconds();
        const long faults0 = threadPageFaults();
        throughLayer(encoder);
        const long faults1 = threadPageFaults();
        const double t2 = threadSeconds();
        cheapDirect();
        const double t3 = threadSeconds();
        const long faults2 = threadPageFaults();
        throughLayer(cheap);
        const long faults3 = threadPageFaults();
        const double t4 = threadSeconds();
        encoderSeconds += t1 - t0;
        encoderLayerSeconds += t2 - t1;
        cheapSeconds += t3 - t2;
        cheapLayerSeconds += t4 - t3;
        layerFaults += (faults1 - faults0) + (faults3 - faults2);
    }
    const double n = static_cast<double>(state.iterations());
    const double ownSeconds = (cheapLayerSeconds - cheapSeconds) / n;
    state.counters["encoder_ms"] = encoderSeconds / n * 1e3;
    state.counters["encoder_layer_ms"] = encoderLayerSeconds / n * 1e3;
    state.counters["layer_own_us"] = ownSeconds * 1e6;
    state.counters["layer_own_pct"] = encoderSeconds > 0 ? ownSeconds / (encoderSeconds / n) * 100.0 : 0.0;
    state.counters["faults/call"] = static_cast<double>(layerFaults) / (2 * n);
}

// Argument 1: the encoder-sized convolution; argument 0: the same boundary with a trivial model.
BENCHMARK(BM_DirectTorchScriptForward)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->Repetitions(5);
BENCHMARK(BM_PredictionThroughLayer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->Repetitions(5);
BENCHMARK(BM_LayerCostPerRound)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(5);

} // namespace

int main(int argc, char **argv) {
    // The application's allocator settings (QUILLON_BENCH_DEFAULT_ALLOCATOR=1 measures without them).
    if (!std::getenv("QUILLON_BENCH_DEFAULT_ALLOCATOR")) platform::ml::ProcessAllocator::applyModelCallSettings();
    // One intra-op thread by default: on a shared machine a multi-threaded run measures the neighbours'
    // load more than the layer. QUILLON_BENCH_THREADS overrides it.
    const char *threads = std::getenv("QUILLON_BENCH_THREADS");
    at::set_num_threads(threads ? std::max(1, std::atoi(threads)) : 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
