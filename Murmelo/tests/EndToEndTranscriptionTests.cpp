#include "PipelineFakes.h"
#include "ScriptedDecoderModel.h"

#include "Murmelo/Decoding/TextDecoder.h"
#include "Murmelo/Decoding/TranscribeTask.h"
#include "Murmelo/Engine/Signposter.h"
#include "Murmelo/Models/AudioEncoder.h"
#include "Murmelo/Models/FeatureExtractor.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

constexpr int64_t DE = 50261, END = 50257;

std::vector<std::string> wordTexts(const TranscriptionSegment &segment) {
    std::vector<std::string> texts;
    for (const auto &w : segment.words.value_or(std::vector<WordTiming>{})) texts.push_back(w.word);
    return texts;
}

/// Real model archives all the way: mel and encoder give zeros, the decoder follows its script.
struct ScriptedPipeline {
    testsupport::TemporaryDirectory folder;
    std::shared_ptr<FeatureExtractor> mel = std::make_shared<FeatureExtractor>();
    std::shared_ptr<AudioEncoder> encoder = std::make_shared<AudioEncoder>();
    std::shared_ptr<TextDecoder> decoder = std::make_shared<TextDecoder>();
    std::shared_ptr<WhisperTokenizerWrapper> tokenizer = makeFakeTokenizer();

    explicit ScriptedPipeline(const ScriptedDecoderModel &script) {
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
        mel->loadModel(melPath, platform::ml::MLComputeUnits::cpuOnly);
        encoder->loadModel(encoderPath, platform::ml::MLComputeUnits::cpuOnly);
        decoder->loadModel(script.write(folder.path()), platform::ml::MLComputeUnits::cpuOnly);
        decoder->setTokenizer(tokenizer);
        decoder->setIsModelMultilingual(true);
    }

    std::shared_ptr<TranscribeTask> task() const {
        return std::make_shared<TranscribeTask>(TranscriptionTimings{}, nullptr,
                                                std::make_shared<FakeAudioProcessing>(), encoder, mel,
                                                std::make_shared<SegmentSeeker>(), decoder, tokenizer);
    }
};

// The decoded window of these tests, one step per entry: the prompt's three forced steps, then
// " Hello world." from 0 to 1 s and " How are you?" from 1 to 2 s. The alignment weights put the
// token at position r + 1 (predicted at step r) on frame frames[r].
const std::vector<int64_t> kWindowScript = {
    DE, 0, 0, 1, 2, 4, timeToken(1.0), timeToken(1.0), 9, 10, 11, 12, timeToken(2.0), END};
const std::vector<int64_t> kWindowFrames = {0, 0, 0, 10, 25, 30, 50, 50, 60, 70, 85, 90, 100, 100};

} // namespace

// Its first try starts with an unlikely first token (a fallback), its language step says German,
// and its alignment weights put each token on a known frame.
TEST(EndToEndTranscription, ScriptedWindowWithFallbackLanguageAndWords) {
    ScriptedDecoderModel script;
    script.script = kWindowScript;
    script.strength = {10, 10, 10, 5.0f}; // above the timestamps' weight, below the first-token threshold
    script.frames = kWindowFrames;
    ScriptedPipeline pipeline(script);
    auto task = pipeline.task();
    std::vector<TranscriptionSegment> discovered;
    task->segmentDiscoveryCallback = [&](const std::vector<TranscriptionSegment> &s) {
        discovered.insert(discovered.end(), s.begin(), s.end());
    };
    const auto options = DecodingOptions::make(
        {.topK = 1, .detectLanguage = true, .skipSpecialTokens = true, .wordTimestamps = true});
    // Progress reports say how many fallbacks the run had when they were made.
    std::mutex reportsLock;
    std::vector<double> reportedFallbacks;
    const auto result = task->run(std::vector<float>(40000, 0.0f), options, [&](const TranscriptionProgress &progress) {
        std::lock_guard guard(reportsLock);
        reportedFallbacks.push_back(progress.timings.totalDecodingFallbacks);
        return std::optional<bool>();
    });

    EXPECT_EQ(result->text(), "Hello world. How are you?");
    EXPECT_EQ(result->language(), "de");
    EXPECT_EQ(result->timings().totalDecodingFallbacks, 1);
    {
        std::lock_guard guard(reportsLock);
        ASSERT_FALSE(reportedFallbacks.empty());
        EXPECT_EQ(reportedFallbacks.front(), 0.0) << "the first try's reports";
        EXPECT_EQ(reportedFallbacks.back(), 1.0) << "the retry's reports";
        EXPECT_TRUE(std::is_sorted(reportedFallbacks.begin(), reportedFallbacks.end()));
    }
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

// Earlier text given as context goes before the start of transcript. Each token of the result
// still reads its own alignment row, so the words keep their times and no segment is dropped,
// whatever the length of the context.
TEST(EndToEndTranscription, PromptTokensKeepEveryWordOnItsOwnAlignmentRow) {
    for (const size_t contextLength : {size_t(0), size_t(3), size_t(20)}) {
        SCOPED_TRACE("context of " + std::to_string(contextLength) + " tokens");
        // The context and its start-of-previous token take the first steps, ahead of the window's script.
        const size_t shift = contextLength == 0 ? 0 : contextLength + 1;
        ScriptedDecoderModel script;
        script.script.assign(shift, 0);
        script.script.insert(script.script.end(), kWindowScript.begin(), kWindowScript.end());
        script.frames.assign(shift, 0);
        script.frames.insert(script.frames.end(), kWindowFrames.begin(), kWindowFrames.end());
        ScriptedPipeline pipeline(script);

        std::vector<int64_t> context;
        for (size_t i = 0; i < contextLength; ++i)
            context.push_back(int64_t(5 + i % 3));
        auto options = DecodingOptions::make({.topK = 1, .skipSpecialTokens = true, .wordTimestamps = true});
        if (!context.empty()) options.promptTokens = context;
        const auto result = pipeline.task()->run(std::vector<float>(40000, 0.0f), options, nullptr);

        EXPECT_EQ(result->text(), "Hello world. How are you?");
        const auto segments = result->segments();
        ASSERT_EQ(segments.size(), 2u);
        EXPECT_EQ(wordTexts(segments[0]), (std::vector<std::string>{" Hello", " world."}));
        EXPECT_EQ(wordTexts(segments[1]), (std::vector<std::string>{" How", " are", " you?"}));
        EXPECT_FLOAT_EQ((*segments[0].words)[0].end, 0.2f);
        EXPECT_FLOAT_EQ((*segments[0].words)[1].start, 0.2f);
        EXPECT_FLOAT_EQ((*segments[0].words)[1].end, 0.5f);
        EXPECT_FLOAT_EQ((*segments[1].words)[0].start, 1.0f);
        EXPECT_FLOAT_EQ((*segments[1].words)[2].end, 1.7f);
    }
}

// A window skipped as silent has no segments and so no words: asking for word timings must not
// turn it into a failed run.
TEST(EndToEndTranscription, WordTimingsOnAWindowSkippedAsSilent) {
    ScriptedDecoderModel script;
    script.script = kWindowScript;
    script.frames = kWindowFrames;
    ScriptedPipeline pipeline(script);
    // No-speech probability is always 0 here, so a negative threshold marks every window silent.
    const auto options = DecodingOptions::make(
        {.topK = 1, .wordTimestamps = true, .logProbThreshold = std::nullopt, .noSpeechThreshold = -0.1f});
    const auto result = pipeline.task()->run(std::vector<float>(40000, 0.0f), options, nullptr);
    EXPECT_TRUE(result->segments().empty());
    EXPECT_EQ(result->text(), "");
}

// Each stage marks its interval: mel and encoder once per window, one decode per window (its
// fallbacks included), all inside one transcription.
TEST(EndToEndTranscription, StagesMarkTheirIntervals) {
    ScriptedDecoderModel script;
    script.script = kWindowScript;
    script.frames = kWindowFrames;
    ScriptedPipeline pipeline(script);
    std::mutex lock;
    std::vector<std::string> intervals;
    Signposter::setSink([&](const Signposter::Record &record) {
        std::lock_guard guard(lock);
        intervals.push_back(std::string(record.category) + "/" + std::string(record.name) +
                            std::string(record.message));
    });
    // Two windows: the first ends on its 2 s timestamp, the second starts there.
    pipeline.task()->run(std::vector<float>(64000, 0.0f), DecodingOptions::make({.topK = 1}), nullptr);
    Signposter::setSink({});

    const std::vector<std::string> window = {"FeatureExtractor/ExtractAudioFeatures", "AudioEncoding/EncodeAudio",
                                             "TranscribeTask/Decode"};
    std::vector<std::string> expected = window;
    expected.insert(expected.end(), window.begin(), window.end());
    expected.push_back("TranscribeTask/TranscribeAudio");
    EXPECT_EQ(intervals, expected);
}
