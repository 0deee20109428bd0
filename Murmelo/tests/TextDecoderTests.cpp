/*
 * Drives TextDecoder against ScriptedDecoderModel archives, whose outputs at each step are known,
 * so prompts, sampled tokens, cache contents, stop rules, language detection and error messages
 * can all be checked exactly. Calls follow a fixed order: the fixture loads the model on the CPU,
 * sets the fake tokenizer and the multilingual flag; a test then makes decoder inputs from an
 * initial prompt, optionally prefills them for given options, and decodes one window with a
 * GreedyTokenSampler. The same inputs object is updated in place, so its caches and masks can be
 * inspected after decoding.
 */
#include "FakeTokenizer.h"
#include "ScriptedDecoderModel.h"

#include "Murmelo/Decoding/GreedyTokenSampler.h"
#include "Murmelo/Decoding/SegmentSeeker.h"
#include "Murmelo/Decoding/TextDecoder.h"
#include "Murmelo/Engine/WhisperError.h"
#include "VentrixCore/Core/Cancellation.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace murmelo;
using namespace murmelo::testing;
using platform::ml::MLMultiArray;
using platform::ml::MLMultiArrayDataType;

namespace {

// Special token ids: start of transcript, the English and German language tokens, the transcribe
// task and end of text.
constexpr int64_t SOT = 50258, EN = 50259, DE = 50261, TRANSCRIBE = 50359, END = 50257;
// Ordinary ids that the fake tokenizer reads as words and punctuation.
constexpr int64_t HELLO = 1, WORLD = 2, DOT = 4, HOW = 9, ARE = 10, YOU = 11, QUESTION = 12;

// The decoded window of the tests: two segments, 0-1 s and 1-2 s.
std::vector<int64_t> windowScript() {
    // Entry i is the model's output after step i. Step 0's German is ignored when the prompt
    // forces English, and the zeros at steps 1 and 2 leave the forced task and initial timestamp
    // in place. Generation itself starts with HELLO at step 3.
    return {DE, 0, 0, HELLO, WORLD, DOT, timeToken(1.0), timeToken(1.0), HOW, ARE, YOU, QUESTION, timeToken(2.0), END};
}

struct DecoderFixture {
    testsupport::TemporaryDirectory folder;
    std::shared_ptr<WhisperTokenizerWrapper> tokenizer = makeFakeTokenizer();
    TextDecoder decoder;
    // Shaped to match the model's encoder input of width 2 and 1500 frames; the scripted model
    // never reads its contents.
    MLMultiArray encoderOutput{{1, 2, 1, 1500}, MLMultiArrayDataType::float16};

    explicit DecoderFixture(ScriptedDecoderModel model = {windowScript()}, bool multilingual = true) {
        decoder.loadModel(model.write(folder.path()), platform::ml::MLComputeUnits::cpuOnly);
        decoder.setTokenizer(tokenizer);
        decoder.setIsModelMultilingual(multilingual);
    }

    std::shared_ptr<DecodingInputs> prefilled(const DecodingOptions &options) {
        // One start token is the initial prompt; prefillCache then expands it according to the
        // options.
        auto inputs = decoder.makeDecoderInputs({SOT});
        return decoder.prefillCache(inputs, options);
    }
};

std::vector<double> values(const MLMultiArray &array, int64_t count) {
    std::vector<double> out;
    // Reads the first `count` elements in flat order, converted to double.
    for (int64_t i = 0; i < count; ++i) out.push_back(array.value(i));
    return out;
}

std::string errorText(const std::function<void()> &action) {
    try {
        action();
    } catch (const std::exception &error) {
        return error.what();
    }
    // An empty string when nothing throws, so comparing against an expected message also fails
    // when no error occurs.
    return "";
}

} // namespace

TEST(TextDecoder, DecoderInputsFollowTheModelShapes) {
    DecoderFixture f;
    // Every size is read from the archive's declared shapes: embed dim 4, 224 cache positions,
    // 1500 frames, width 2 and 51865 logits.
    EXPECT_EQ(f.decoder.kvCacheEmbedDim(), 4);
    EXPECT_EQ(f.decoder.kvCacheMaxSequenceLength(), 224);
    EXPECT_EQ(f.decoder.windowSize(), 1500);
    EXPECT_EQ(f.decoder.embedSize(), 2);
    EXPECT_EQ(f.decoder.logitsSize(), 51865);
    EXPECT_TRUE(f.decoder.supportsWordTimestamps());

    const auto inputs = f.decoder.makeDecoderInputs({SOT});
    // Alignment weights hold one row per cache position and one column per encoder frame.
    EXPECT_EQ(inputs->alignmentWeights.shape(), (std::vector<int64_t>{224, 1500}));
    EXPECT_EQ(inputs->keyCache.shape(), (std::vector<int64_t>{1, 4, 1, 224}));
    // Fresh inputs open only position 0: the update mask is one-hot there, and the padding mask is
    // 0 there and -10000 elsewhere.
    EXPECT_EQ(values(inputs->kvCacheUpdateMask, 3), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(values(inputs->decoderKeyPaddingMask, 3), (std::vector<double>{0, -10000, -10000}));
    // The last position holds the raw float16 bits of the same -10000 mask value.
    EXPECT_EQ(inputs->decoderKeyPaddingMask.data<uint16_t>()[223], 0xF0E2);

    inputs->kvCacheUpdateMask.setValue(0, 0);
    inputs->kvCacheUpdateMask.setValue(2, 1);
    inputs->decoderKeyPaddingMask.setValue(2, 0);
    inputs->decoderKeyPaddingMask.setValue(5, 0);
    // reset(4) restores the changed early positions 0 and 2 but leaves position 5 as set, so it
    // only reaches a prefix of the masks.
    inputs->reset(4);
    EXPECT_EQ(values(inputs->kvCacheUpdateMask, 4), (std::vector<double>{1, 0, 0, 0}));
    EXPECT_EQ(values(inputs->decoderKeyPaddingMask, 6), (std::vector<double>{0, -10000, -10000, -10000, -10000, 0}));

    f.decoder.unloadModel();
    // Without a loaded model the input shapes cannot be read, and making inputs throws.
    EXPECT_EQ(errorText([&] { f.decoder.makeDecoderInputs({SOT}); }), "Unable to determine kvCacheEmbedDim");
}

TEST(TextDecoder, PrefillWritesTheWindowPrompt) {
    DecoderFixture f;
    struct Case {
        const char *name;
        bool multilingual;
        std::optional<DecodingOptions> options;
        std::vector<int64_t> prompt;
    };
    // Every seventh earlier token is 50300, which the expected prompt drops. Only the last 111
    // earlier tokens, indices 89 to 199, are kept, and their 16 multiples of 7 are then removed,
    // leaving 95 after the leading 50361.
    std::vector<int64_t> earlier(200);
    for (size_t i = 0; i < earlier.size(); ++i) earlier[i] = int64_t(i % 7 == 0 ? 50300 : i);
    std::vector<int64_t> expectedEarlier = {50361};
    for (size_t i = 89; i < 200; ++i) {
        if (i % 7 != 0) expectedEarlier.push_back(int64_t(i));
    }
    for (int64_t t : {SOT, DE, TRANSCRIBE, timeToken(0)}) expectedEarlier.push_back(t);
    // A 150-token prefix is cut to its first 112 tokens after the start and timestamp tokens.
    std::vector<int64_t> prefix(150, 3);
    std::vector<int64_t> expectedPrefix = {SOT, timeToken(0)};
    expectedPrefix.insert(expectedPrefix.end(), 112, 3);
    // A single-language model gets no language or task tokens, and "tlh" falls back to English.
    // Translation uses 50358 in the task slot, and withoutTimestamps puts 50363 where the initial
    // timestamp goes. Earlier text made only of 50300 and 50301 leaves no earlier tokens, so no
    // 50361 marker appears either.
    const Case cases[] = {
        {"no options", true, std::nullopt, {SOT}},
        {"single language", false, DecodingOptions{}, {SOT, timeToken(0)}},
        {"without timestamps", false, DecodingOptions::make({.withoutTimestamps = true}), {SOT, 50363}},
        {"multilingual default", true, DecodingOptions{}, {SOT, EN, TRANSCRIBE, timeToken(0)}},
        {"unknown language", true, DecodingOptions::make({.language = "tlh"}), {SOT, EN, TRANSCRIBE, timeToken(0)}},
        {"translate", true, DecodingOptions::make({.task = DecodingTask::translate, .language = "de"}),
         {SOT, DE, 50358, timeToken(0)}},
        {"earlier text", true, DecodingOptions::make({.language = "de", .promptTokens = earlier}), expectedEarlier},
        {"special-only earlier text", true, DecodingOptions::make({.promptTokens = std::vector<int64_t>{50300, 50301}}),
         {SOT, EN, TRANSCRIBE, timeToken(0)}},
        {"prefix budget", false, DecodingOptions::make({.prefixTokens = prefix}), expectedPrefix},
    };
    for (const auto &c : cases) {
        // One fixture serves every case; only the multilingual flag and the options change, and
        // fresh inputs are made each time.
        f.decoder.setIsModelMultilingual(c.multilingual);
        auto inputs = f.decoder.makeDecoderInputs({SOT});
        EXPECT_EQ(f.decoder.prefillCache(inputs, c.options)->initialPrompt, c.prompt) << c.name;
    }
}

TEST(TextDecoder, DecodesAScriptedWindow) {
    // Frames make the alignment at step i one-hot at frames[i], which the checks below read back.
    DecoderFixture f({windowScript(), {}, {0, 0, 0, 10, 20, 30, 45, 50, 60, 70, 80, 90, 100, 110}});
    const auto options = DecodingOptions{};
    auto inputs = f.prefilled(options);
    GreedyTokenSampler sampler(0, END, options);
    std::atomic<int> reports{0};
    const auto result = f.decoder.decodeWindow(f.encoderOutput, *inputs, sampler, options,
                                               [&](const TranscriptionProgress &) -> std::optional<bool> {
                                                   ++reports;
                                                   return std::nullopt;
                                               });
    // The prompt's English wins over the script's German at step 0, and the two consecutive 1.00
    // timestamps mark the boundary between segments.
    const std::vector<int64_t> expected = {SOT, EN, TRANSCRIBE, timeToken(0), HELLO, WORLD, DOT, timeToken(1.0),
                                           timeToken(1.0), HOW, ARE, YOU, QUESTION, timeToken(2.0), END};
    EXPECT_EQ(result.tokens, expected);
    EXPECT_EQ(result.text, "<|startoftranscript|><|en|><|transcribe|><|0.00|> Hello world.<|1.00|><|1.00|> How are "
                           "you?<|2.00|><|endoftext|>");
    EXPECT_EQ(result.language, "en");
    EXPECT_EQ(result.languageProbs, (std::map<std::string, float>{{"en", 0.0f}}));
    ASSERT_EQ(result.tokenLogProbs.size(), expected.size());
    EXPECT_EQ(result.tokenLogProbs[0].at(SOT), 0.0f);
    // Logit 10 against a background of -3 over 51865 entries gives log p = -ln(1 + 51864·e^-13),
    // about -0.12, within the tolerance of -0.11.
    EXPECT_NEAR(result.tokenLogProbs[4].at(HELLO), -0.11, 0.02);
    EXPECT_EQ(result.tokenLogProbs.back().at(END), 0.0f);
    EXPECT_FALSE(result.fallback.has_value());
    EXPECT_EQ(result.temperature, 0.0f);
    EXPECT_EQ(reports.load(), 13);
    ASSERT_TRUE(result.timings.has_value());
    EXPECT_EQ(result.timings->totalDecodingLoops, 14);
    EXPECT_EQ(result.timings->totalKVUpdateRuns, 13);
    // The first-token time is set once a token is sampled; the no-step case below shows it stays
    // at the double maximum otherwise.
    EXPECT_LT(result.timings->firstTokenTime, 1e300);

    // The caches hold each step's fed token (keys) and step index (values); alignment row p + 1
    // is step p's one-hot frame.
    const std::vector<int64_t> fed = {SOT, EN, TRANSCRIBE, timeToken(0), HELLO, WORLD};
    for (int64_t i = 0; i < int64_t(fed.size()); ++i) {
        // Channel 3 is checked, but every channel holds the fed id. float16::round is needed
        // because ids such as 50359 are not exact in float16.
        EXPECT_EQ(inputs->keyCache.value({0, 3, 0, i}), float16::round(float(fed[size_t(i)]))) << i;
        EXPECT_EQ(inputs->valueCache.value({0, 0, 0, i}), double(i)) << i;
    }
    // With 13 cache updates, positions 0 to 12, position 13 is never written and stays zero.
    EXPECT_EQ(inputs->valueCache.value({0, 0, 0, 13}), 0.0);
    ASSERT_TRUE(result.cache && result.cache->alignmentWeights);
    // Row p + 1 holds step p's frame: step 3 has frame 10 and appears in row 4, and step 4 has
    // frame 20 and appears in row 5.
    EXPECT_EQ(inputs->alignmentWeights.value({4, 10}), 1.0);
    EXPECT_EQ(inputs->alignmentWeights.value({5, 20}), 1.0);
    EXPECT_EQ(inputs->alignmentWeights.value({0, 0}), 0.0);
    // After decoding, positions up to 13 are open in both masks, while position 14 is still
    // masked.
    EXPECT_EQ(inputs->kvCacheUpdateMask.value(13), 1.0);
    EXPECT_EQ(inputs->decoderKeyPaddingMask.value(13), 0.0);
    EXPECT_EQ(inputs->decoderKeyPaddingMask.value(14), -10000.0);

    // The seeker cuts the window at its timestamp pair.
    SegmentSeeker seeker;
    // A 160000-sample window from offset 0; it ends on the 2.00 timestamp after a pair, so the
    // seek is 2.0 × 16000 = 32000.
    const auto [seek, segments] = seeker.segmentWindow(result, options, 0, 0, 160000, 16000, 50364, END, *f.tokenizer);
    EXPECT_EQ(seek, 32000);
    ASSERT_TRUE(segments && segments->size() == 2);
    EXPECT_EQ((*segments)[1].start, 1.0f);
    EXPECT_EQ((*segments)[1].end, 2.0f);
}

TEST(TextDecoder, ModelTimestampReplacesTheForcedInitialTimestamp) {
    auto script = windowScript();
    // The output after the task token is now a 0.5 s timestamp, which replaces the forced 0.00
    // both in the token list and at cache position 3.
    script[2] = timeToken(0.5);
    DecoderFixture f({script});
    auto inputs = f.prefilled(DecodingOptions{});
    GreedyTokenSampler sampler(0, END, DecodingOptions{});
    const auto result = f.decoder.decodeWindow(f.encoderOutput, *inputs, sampler, DecodingOptions{}, nullptr);
    EXPECT_EQ(result.tokens[3], timeToken(0.5));
    EXPECT_EQ(inputs->keyCache.value({0, 0, 0, 3}), float16::round(float(timeToken(0.5))));
}

TEST(TextDecoder, StopRules) {
    // A first token below its threshold ends the window at once.
    {
        ScriptedDecoderModel model{windowScript()};
        // Strength 0.5 at step 3 leaves HELLO far below the first-token threshold, so the window
        // ends after the prompt with a fallback, after 3 cache updates and 4 loops.
        model.strength = {10, 10, 10, 0.5f};
        DecoderFixture f(model);
        auto inputs = f.prefilled(DecodingOptions{});
        GreedyTokenSampler sampler(0, END, DecodingOptions{});
        const auto result = f.decoder.decodeWindow(f.encoderOutput, *inputs, sampler, DecodingOptions{}, nullptr);
        EXPECT_EQ(result.tokens, (std::vector<int64_t>{SOT, EN, TRANSCRIBE, timeToken(0), END}));
        ASSERT_TRUE(result.fallback);
        EXPECT_TRUE(result.fallback->needsFallback);
        EXPECT_EQ(result.fallback->fallbackReason, "firstTokenLogProbThreshold");
        EXPECT_EQ(result.timings->totalKVUpdateRuns, 3);
        EXPECT_EQ(result.timings->totalDecodingLoops, 4);
    }
    // No step at all: sample length 0 with a one-token prompt.
    {
        DecoderFixture f;
        auto inputs = f.decoder.makeDecoderInputs({SOT});
        // No prefill and a sample length of 0: the result is the start token plus END, and an
        // empty sample averages to 0.
        const auto options = DecodingOptions::make({.sampleLength = 0});
        GreedyTokenSampler sampler(0, END, options);
        const auto result = f.decoder.decodeWindow(f.encoderOutput, *inputs, sampler, options, nullptr);
        EXPECT_EQ(result.tokens, (std::vector<int64_t>{SOT, END}));
        EXPECT_EQ(result.avgLogProb, 0.0f);
        EXPECT_EQ(result.timings->firstTokenTime, std::numeric_limits<double>::max());
    }
    // A callback that answers false stops the window early; prompt steps never stop it.
    {
        // German, two zeros, then alternating words, so the model never ends the window itself.
        // The compression-ratio stop is disabled so that only the callback can end it.
        std::vector<int64_t> endless = {DE, 0, 0};
        for (int i = 0; i < 230; ++i) endless.push_back(i % 2 ? HELLO : WORLD);
        DecoderFixture f({endless});
        const auto options = DecodingOptions::make({.compressionRatioThreshold = std::nullopt});
        auto inputs = f.prefilled(options);
        GreedyTokenSampler sampler(0, END, options);
        const auto result = f.decoder.decodeWindow(f.encoderOutput, *inputs, sampler, options,
                                                   [](const TranscriptionProgress &progress) -> std::optional<bool> {
                                                       return progress.tokens.size() < 8;
                                                   });
        EXPECT_GE(result.tokens.size(), 9u);
        EXPECT_LT(result.tokens.size(), 224u);
    }
    // The token list never exceeds 223 tokens.
    {
        // With the default options, the endless script runs until the token limit and is then
        // flagged for its compression ratio.
        std::vector<int64_t> endless = {DE, 0, 0};
        for (int i = 0; i < 230; ++i) endless.push_back(i % 2 ? HELLO : WORLD);
        DecoderFixture f({endless});
        auto inputs = f.prefilled(DecodingOptions{});
        GreedyTokenSampler sampler(0, END, DecodingOptions{});
        const auto result = f.decoder.decodeWindow(f.encoderOutput, *inputs, sampler, DecodingOptions{}, nullptr);
        EXPECT_EQ(result.tokens.size(), 224u); // 223 and the end token of finalize
        EXPECT_EQ(result.fallback->fallbackReason, "compressionRatioThreshold");
    }
}

// Without a language in the prompt the model chooses the language, task and timestamp itself. An
// unsure language says nothing about the speech: the first-token test judges the first text token.
TEST(TextDecoder, FirstTokenTestJudgesTheFirstTextTokenAfterTheLanguage) {
    // Only the start token is given, so the model supplies the language, task and timestamp at
    // steps 0 to 2.
    const std::vector<int64_t> script = {DE, TRANSCRIBE, timeToken(0), HELLO, WORLD, DOT, timeToken(1.0), END};
    const DecodingOptions options;
    ASSERT_EQ(options.firstTokenLogProbThreshold, -1.5f);
    for (const bool unsureText : {false, true}) {
        SCOPED_TRACE(unsureText ? "unsure first word" : "unsure language");
        ScriptedDecoderModel model{script};
        model.strength = {6, 10, 10, unsureText ? 6.0f : 10.0f}; // 6 against the background: log p near -2
        DecoderFixture f(model);
        auto inputs = f.decoder.makeDecoderInputs({SOT});
        GreedyTokenSampler sampler(0, END, options);
        const auto result = f.decoder.decodeWindow(f.encoderOutput, *inputs, sampler, options, nullptr);
        ASSERT_GT(result.tokens.size(), 1u);
        ASSERT_EQ(result.tokens[1], DE);
        // German's log p is about -ln(1 + 51864·e^-9), roughly -2, below the -1.5 threshold, yet
        // the sure-text case continues because the test judges HELLO, not the language.
        EXPECT_LT(result.tokenLogProbs[1].at(DE), -1.5f) << "the language itself was unsure";
        if (unsureText) {
            ASSERT_TRUE(result.fallback);
            EXPECT_EQ(result.fallback->fallbackReason, "firstTokenLogProbThreshold");
            // An unsure first word stops the window right after the prompt the model chose.
            EXPECT_EQ(result.tokens, (std::vector<int64_t>{SOT, DE, TRANSCRIBE, timeToken(0), END}));
        } else {
            EXPECT_FALSE(result.fallback) << result.fallback->fallbackReason;
            EXPECT_EQ(result.tokens, (std::vector<int64_t>{SOT, DE, TRANSCRIBE, timeToken(0), HELLO, WORLD, DOT,
                                                           timeToken(1.0), END}));
            EXPECT_EQ(result.language, "de");
        }
    }
}

TEST(TextDecoder, ShortCachesShortenTheWindowInsteadOfOverrunning) {
    ScriptedDecoderModel model{windowScript()};
    // Eight cache positions: decoding stops when the cache is full instead of writing past its
    // end.
    model.sequenceLength = 8;
    DecoderFixture f(model);
    auto inputs = f.prefilled(DecodingOptions{});
    GreedyTokenSampler sampler(0, END, DecodingOptions{});
    const auto result = f.decoder.decodeWindow(f.encoderOutput, *inputs, sampler, DecodingOptions{}, nullptr);
    EXPECT_EQ(result.tokens.size(), 4u + 4u + 1u); // prompt, steps 3 to 6 (7 steps for 8 positions), end
}

TEST(TextDecoder, FailuresAndCancellation) {
    DecoderFixture f;
    auto inputs = f.prefilled(DecodingOptions{});
    GreedyTokenSampler sampler(0, END, DecodingOptions{});
    std::stop_source stopped;
    // A stop requested before the call makes decodeWindow throw a cancellation error.
    stopped.request_stop();
    EXPECT_THROW(f.decoder.decodeWindow(f.encoderOutput, *inputs, sampler, DecodingOptions{}, nullptr, stopped.get_token()),
                 ventrix::CancellationError);

    // Inputs made from an empty prompt are rejected when decoding starts.
    auto empty = f.decoder.makeDecoderInputs({});
    EXPECT_EQ(errorText([&] { f.decoder.decodeWindow(f.encoderOutput, *empty, sampler, DecodingOptions{}, nullptr); }),
              "Initial prompt must not be empty");

    f.decoder.unloadModel();
    // After unloading, decoding and language detection fail with different messages.
    EXPECT_EQ(errorText([&] { f.decoder.decodeWindow(f.encoderOutput, *inputs, sampler, DecodingOptions{}, nullptr); }),
              "Unable to decode logits");
    EXPECT_EQ(errorText([&] { f.decoder.detectLanguage(f.encoderOutput, *inputs, sampler, DecodingOptions{}, 0); }),
              "Failed to read logits size from model");

    // A decoder with no tokenizer fails before it needs a model.
    TextDecoder bare;
    EXPECT_EQ(errorText([&] { bare.decodeWindow(f.encoderOutput, *inputs, sampler, DecodingOptions{}, nullptr); }),
              "Tokenizer is unavailable");

    MLMultiArray cache({1, 4, 1, 8}, MLMultiArrayDataType::float16);
    MLMultiArray slice({1, 4, 1, 1}, MLMultiArrayDataType::float16);
    // Position 7 is the last valid slot of an 8-long cache; position 8, and a float32 update
    // against a float16 cache, are rejected.
    EXPECT_NO_THROW(TextDecoding::updateKVCache(cache, slice, cache, slice, 7));
    EXPECT_EQ(errorText([&] { TextDecoding::updateKVCache(cache, slice, cache, slice, 8); }), "Invalid model output");
    MLMultiArray floats({1, 4, 1, 1}, MLMultiArrayDataType::float32);
    EXPECT_EQ(errorText([&] { TextDecoding::updateKVCache(cache, floats, cache, floats, 0); }), "Invalid model output");
}

TEST(TextDecoder, DetectsTheLanguageWithOneStep) {
    DecoderFixture f;
    auto inputs = f.decoder.makeDecoderInputs({SOT});
    GreedyTokenSampler sampler(0, END, DecodingOptions{});
    // Detection runs one step from the start token and takes step 0's German; the result carries
    // only the language and its probabilities.
    const auto result = f.decoder.detectLanguage(f.encoderOutput, *inputs, sampler, DecodingOptions{}, 0.5f);
    EXPECT_EQ(result.language, "de");
    ASSERT_EQ(result.languageProbs.size(), 1u);
    EXPECT_LE(result.languageProbs.at("de"), 0.0f);
    EXPECT_TRUE(result.tokens.empty());
    EXPECT_TRUE(result.text.empty());
    EXPECT_FALSE(result.cache.has_value());
    EXPECT_FALSE(result.fallback.has_value());
    // The language logits filter is built once and reused: a second detection keeps the same
    // pointer.
    const auto filter = f.decoder.languageLogitsFilter();
    ASSERT_TRUE(filter);
    f.decoder.detectLanguage(f.encoderOutput, *inputs, sampler, DecodingOptions{}, 0);
    EXPECT_EQ(f.decoder.languageLogitsFilter(), filter);

    // A language token whose code the table lacks is detected as English.
    ScriptedDecoderModel unknown{{50267}}; // "<|xx|>"
    DecoderFixture g(unknown);
    // The fake vocabulary maps the "ja" code to 50267 so the decoder treats that token as a
    // language, while its piece reads "xx", a code the table lacks. Detection therefore answers
    // English, but the probabilities stay keyed by "xx".
    auto core = std::make_shared<FakeCoreTokenizer>();
    core->pieces[50267] = "<|xx|>";
    core->ids.erase("<|ja|>");
    core->ids["<|ja|>"] = 50267; // the vocabulary answers "ja" with a token that reads "xx"
    g.decoder.setTokenizer(std::make_shared<WhisperTokenizerWrapper>(core));
    auto gInputs = g.decoder.makeDecoderInputs({SOT});
    const auto fallback = g.decoder.detectLanguage(g.encoderOutput, *gInputs, sampler, DecodingOptions{}, 0);
    EXPECT_EQ(fallback.language, "en");
    EXPECT_TRUE(fallback.languageProbs.contains("xx"));
}
