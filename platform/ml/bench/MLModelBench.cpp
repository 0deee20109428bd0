// A prediction through the compiled-model layer against the same TorchScript forward called directly,
// for an encoder-sized model: [1, 80, 1, 3000] float16 in, [1, 384, 1, 1500] float16 out. The direct
// call gets a float32 tensor that is already prepared and keeps its float32 result, so the difference
// is everything the layer adds: checks, float16 widening of a padded input, narrowing of the output.

#include "platform/ml/MLModel.h"
#include "platform/ml/PixelBuffer.h"
#include "testing/TemporaryDirectory.h"
#include "testing/models/ModelArchiveBuilder.h"

#include <benchmark/benchmark.h>
#include <torch/script.h>

#include <cmath>

namespace {

using namespace platform::ml;

struct EncoderFixture {
    testsupport::TemporaryDirectory folder{"quillon-bench"};
    std::filesystem::path path;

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

void BM_DirectTorchScriptForward(benchmark::State &state) {
    torch::jit::Module module = torch::jit::load((fixture().path / "model.pt").string());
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
    MLModel model(fixture().path);
    auto buffer = PixelBuffer::createFloat16(3000, 80);
    MLMultiArray mel(*buffer, {1, 80, 1, 3000});
    for (int64_t i = 0; i < mel.count(); i += 1) mel.data<Float16>()[mel.offset(i)] = Float16::fromFloat(std::sin(0.001f * i));
    const MLDictionaryFeatureProvider input({{"melspectrogram_features", mel}});
    for (auto _ : state) {
        auto output = model.prediction(input);
        benchmark::DoNotOptimize(output.featureValue("encoder_output_embeds")->dataPointer());
    }
}

// Interleaved repetitions so both see the same machine load.
BENCHMARK(BM_DirectTorchScriptForward)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->Repetitions(5);
BENCHMARK(BM_PredictionThroughLayer)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->Repetitions(5);

} // namespace

BENCHMARK_MAIN();
