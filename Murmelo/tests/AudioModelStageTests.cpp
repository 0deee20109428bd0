/*
 * Tests FeatureExtractor and AudioEncoder against small models built with ModelArchiveBuilder,
 * whose outputs are easy sums. The mel model cuts its 160 samples into 10 blocks of 16, sums each
 * block and scales it per band. The encoder sums the 4 bands, keeps the first 5 columns, repeats
 * them over 6 rows and halves them. The tests check that sizes are unknown until a model loads and
 * are then read from it. They also check that the spectrogram feeds the encoder, that unloading
 * makes calls fail, that tensors are refused, that a stop request cancels a call, and that
 * prewarming leaves no model loaded.
 */
#include "Murmelo/Models/AudioEncoder.h"
#include "Murmelo/Models/FeatureExtractor.h"

#include "Murmelo/Engine/WhisperError.h"
#include "VentrixCore/Core/Cancellation.h"
#include "testing/TemporaryDirectory.h"
#include "testing/models/ModelArchiveBuilder.h"

#include <gtest/gtest.h>

using namespace murmelo;
using platform::ml::MLComputeUnits;
using platform::ml::MLMultiArray;
using platform::ml::MLMultiArrayDataType;

namespace {

/// A mel model whose bands are the window's samples summed in blocks, scaled per band.
std::filesystem::path melModel(const std::filesystem::path &folder) {
    // With an input of constant value v, every block sums to 16v, and band k (1 to 4) holds 16vk.
    return testsupport::ModelArchiveBuilder(R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    audio = inputs["audio"]
    blocks = audio.reshape(10, 16).sum(1)
    bands = self.scale.reshape(4, 1) * blocks.reshape(1, 10)
    return {"melspectrogram_features": bands.reshape(1, 4, 1, 10)}
)")
        .buffer("scale", {4}, {1.0f, 2.0f, 3.0f, 4.0f})
        .input("audio", "float32", {160})
        .output("melspectrogram_features", "float16", {1, 4, 1, 10})
        .writeCompiledModel(folder, "MelSpectrogram");
}

/// An encoder whose embeddings are the spectrogram's bands added up, repeated over a width of 6.
std::filesystem::path encoderModel(const std::filesystem::path &folder) {
    // Each kept column becomes the sum over the bands times 0.5.
    return testsupport::ModelArchiveBuilder(R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    features = inputs["melspectrogram_features"]
    frames = features.sum(1).reshape(1, 1, 1, 10)[:, :, :, 0:5]
    return {"encoder_output_embeds": frames.repeat(1, 6, 1, 1) * self.gain}
)")
        .buffer("gain", {1}, {0.5f})
        .input("melspectrogram_features", "float16", {1, 4, 1, 10})
        .output("encoder_output_embeds", "float16", {1, 6, 1, 5})
        .writeCompiledModel(folder, "AudioEncoder");
}

// A 160-sample float32 input with every sample set to value.
MLMultiArray window(float value) {
    MLMultiArray samples({160}, MLMultiArrayDataType::float32);
    for (int i = 0; i < 160; ++i) samples.data<float>()[i] = value;
    return samples;
}

} // namespace

TEST(AudioModelStages, MelAndEncoderRunTheirModelsWithTheRealFeatureNames) {
    testsupport::TemporaryDirectory folder;
    FeatureExtractor mel;
    AudioEncoder encoder;
    EXPECT_EQ(mel.windowSamples(), std::nullopt);
    EXPECT_EQ(encoder.embedSize(), std::nullopt);
    mel.loadModel(melModel(folder.path()), MLComputeUnits::cpuAndGPU);
    encoder.loadModel(encoderModel(folder.path()), MLComputeUnits::cpuAndNeuralEngine);
    // Before loading these sizes were nullopt; now they come from the model: 160 input samples, 4
    // bands, 6 rows and 5 columns.
    EXPECT_EQ(mel.windowSamples(), 160);
    EXPECT_EQ(mel.melCount(), 4);
    EXPECT_EQ(encoder.embedSize(), 6);
    EXPECT_EQ(encoder.sequenceLength(), 5);

    const auto features = mel.logMelSpectrogram(AudioProcessorOutputType(window(0.25f)));
    ASSERT_TRUE(features);
    const auto &spectrogram = std::get<MLMultiArray>(*features);
    EXPECT_EQ(spectrogram.shape(), (std::vector<int64_t>{1, 4, 1, 10}));
    // The float16 output holds 16 and, below, 20 exactly, so exact double comparison is possible.
    EXPECT_DOUBLE_EQ(spectrogram.value({0, 3, 0, 9}), 16.0); // 16 samples of 0.25, band scale 4

    const auto embeddings = encoder.encodeFeatures(*features);
    ASSERT_TRUE(embeddings);
    const auto &embedded = std::get<MLMultiArray>(*embeddings);
    EXPECT_EQ(embedded.shape(), (std::vector<int64_t>{1, 6, 1, 5}));
    EXPECT_DOUBLE_EQ(embedded.value({0, 5, 0, 4}), 0.5 * (4 + 8 + 12 + 16)); // bands 1..4 of value 4 each, halved

    // Unloading makes the sizes unknown again and makes later calls throw modelsUnavailable.
    mel.unloadModel();
    EXPECT_EQ(mel.melCount(), std::nullopt);
    try {
        mel.logMelSpectrogram(AudioProcessorOutputType(window(0.1f)));
        FAIL();
    } catch (const WhisperError &error) {
        EXPECT_EQ(error.errorCase(), WhisperError::Case::modelsUnavailable);
        EXPECT_STREQ(error.what(), "Models are unavailable");
    }
}

TEST(AudioModelStages, RefuseTensorsAndStopWhenCancelled) {
    testsupport::TemporaryDirectory folder;
    FeatureExtractor mel;
    AudioEncoder encoder;
    mel.loadModel(melModel(folder.path()), MLComputeUnits::cpuOnly);
    encoder.loadModel(encoderModel(folder.path()), MLComputeUnits::cpuOnly);
    // A tensor built from a valid window is still refused, with a message naming the stage.
    const platform::ml::MLTensor tensor(window(0.1f));
    try {
        mel.logMelSpectrogram(AudioProcessorOutputType(tensor));
        FAIL();
    } catch (const WhisperError &error) {
        EXPECT_STREQ(error.what(), "FeatureExtractor input must be MLMultiArray");
    }
    try {
        encoder.encodeFeatures(FeatureExtractorOutputType(tensor));
        FAIL();
    } catch (const WhisperError &error) {
        EXPECT_STREQ(error.what(), "AudioEncoder input must be MLMultiArray");
    }
    std::stop_source cancelled;
    // The stop is requested before the call, so the call throws CancellationError.
    cancelled.request_stop();
    EXPECT_THROW(mel.logMelSpectrogram(AudioProcessorOutputType(window(0.1f)), cancelled.get_token()), ventrix::CancellationError);

    // Prewarming loads and releases: no model stays.
    FeatureExtractor prewarmed;
    // With the third argument true, the model is loaded and then released again.
    prewarmed.loadModel(melModel(folder.path()), MLComputeUnits::cpuOnly, true);
    EXPECT_FALSE(prewarmed.isModelLoaded());
}
