#include "PipelineFakes.h"
#include "ScriptedDecoderModel.h"

#include "Murmelo/Decoding/TextDecoder.h"
#include "Murmelo/Decoding/TranscribeTask.h"
#include "Murmelo/Models/AudioEncoder.h"
#include "Murmelo/Models/FeatureExtractor.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

constexpr int64_t DE = 50261, END = 50257;

std::vector<std::string> wordTexts(const TranscriptionSegment &segment) {
    std::vector<std::string> texts;
    for (const auto &w : segment.words.value_or(std::vector<WordTiming>{})) texts.push_back(w.word);
    return texts;
}

} // namespace

// Real model archives all the way: mel and encoder give zeros, the decoder follows its script.
// Its first try starts with an unlikely first token (a fallback), its language step says German,
// and its alignment weights put each token on a known frame.
TEST(EndToEndTranscription, ScriptedWindowWithFallbackLanguageAndWords) {
    testsupport::TemporaryDirectory folder;
    const auto melPath = testsupport::ModelArchiveBuilder(R"(
        def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
            return {"melspectrogram_features": torch.zeros([1, 80, 1, 3000]) + inputs["audio"][0]}
    )")
                             .input("audio", "float16", {480000})
                             .output("melspectrogram_features", "float16", {1, 80, 1, 3000})
                             .writeCompiledModel(folder.path(), "MelSpectrogram");
    const auto encoderPath = testsupport::ModelArchiveBuilder(R"(
        def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
            return {"encoder_output_embeds": torch.zeros([1, 2, 1, 1500]) + inputs["melspectrogram_features"][0, 0, 0, 0]}
    )")
                                 .input("melspectrogram_features", "float16", {1, 80, 1, 3000})
                                 .output("encoder_output_embeds", "float16", {1, 2, 1, 1500})
                                 .writeCompiledModel(folder.path(), "AudioEncoder");
    ScriptedDecoderModel script;
    script.script = {DE, 0, 0, 1, 2, 4, timeToken(1.0), timeToken(1.0), 9, 10, 11, 12, timeToken(2.0), END};
    script.strength = {10, 10, 10, 5.0f}; // above the timestamps' weight, below the first-token threshold
    // Token at position r + 1 is predicted at step r: frames per position 4 … 13.
    script.frames = {0, 0, 0, 10, 25, 30, 50, 50, 60, 70, 85, 90, 100, 100};

    auto mel = std::make_shared<FeatureExtractor>();
    mel->loadModel(melPath, platform::ml::MLComputeUnits::cpuOnly);
    auto encoder = std::make_shared<AudioEncoder>();
    encoder->loadModel(encoderPath, platform::ml::MLComputeUnits::cpuOnly);
    auto decoder = std::make_shared<TextDecoder>();
    decoder->loadModel(script.write(folder.path()), platform::ml::MLComputeUnits::cpuOnly);
    auto tokenizer = makeFakeTokenizer();
    decoder->setTokenizer(tokenizer);
    decoder->setIsModelMultilingual(true);

    TranscribeTask task(TranscriptionTimings{}, nullptr, std::make_shared<FakeAudioProcessing>(), encoder, mel,
                        std::make_shared<SegmentSeeker>(), decoder, tokenizer);
    std::vector<TranscriptionSegment> discovered;
    task.segmentDiscoveryCallback = [&](const std::vector<TranscriptionSegment> &s) {
        discovered.insert(discovered.end(), s.begin(), s.end());
    };
    const auto options = DecodingOptions::make(
        {.topK = 1, .detectLanguage = true, .skipSpecialTokens = true, .wordTimestamps = true});
    const auto result = task.run(std::vector<float>(40000, 0.0f), options, nullptr);

    EXPECT_EQ(result->text(), "Hello world. How are you?");
    EXPECT_EQ(result->language(), "de");
    EXPECT_EQ(result->timings().totalDecodingFallbacks, 1);
    const auto segments = result->segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(discovered, segments);
    EXPECT_EQ(segments[0].text, " Hello world.");
    EXPECT_EQ(segments[1].text, " How are you?");
    EXPECT_FLOAT_EQ(segments[0].temperature, 0.2f);
    EXPECT_EQ(wordTexts(segments[0]), (std::vector<std::string>{" Hello", " world."}));
    EXPECT_EQ(wordTexts(segments[1]), (std::vector<std::string>{" How", " are", " you?"}));
    const auto &words0 = *segments[0].words;
    const auto &words1 = *segments[1].words;
    EXPECT_FLOAT_EQ(words0[0].start, 0.0f);
    EXPECT_FLOAT_EQ(words0[0].end, 0.2f);
    EXPECT_FLOAT_EQ(words0[1].start, 0.2f);
    EXPECT_FLOAT_EQ(words0[1].end, 0.5f);
    EXPECT_FLOAT_EQ(words1[0].start, 1.0f);
    EXPECT_FLOAT_EQ(words1[2].end, 1.7f);
    EXPECT_FLOAT_EQ(words0[0].probability, 1.0f);
    EXPECT_FLOAT_EQ(segments[0].start, 0.0f);
    EXPECT_FLOAT_EQ(segments[0].end, 0.5f);
    EXPECT_FLOAT_EQ(segments[1].start, 1.0f);
    EXPECT_FLOAT_EQ(segments[1].end, 1.7f);
}
