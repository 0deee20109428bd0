/*
 * Tests how `SegmentSeeker::segmentWindow` splits one decoded window into timed segments and where
 * it places the next seek. Results are built directly from token lists with fixed
 * log-probabilities and quality values, so each case isolates the timestamp layout or the
 * no-speech rule. The fake tokenizer provides the text for each segment.
 */
#include "FakeTokenizer.h"

#include "Murmelo/Decoding/SegmentSeeker.h"

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

// B is the first timestamp token and each step above it adds 0.02 s (B + 50 is 1.0 s, B + 100 is
// 2.0 s). END is end of text and TEXT is an ordinary token.
constexpr int64_t B = 50364, END = 50257, TEXT = 1;

// Every token gets log-probability -0.1, and temperature and compression ratio are fixed so the
// test can check that they are copied into each segment.
DecodingResult resultOf(std::vector<int64_t> tokens, float avgLogProb = -0.2f, float noSpeechProb = 0.0f) {
    DecodingResult result;
    result.tokens = tokens;
    for (auto token : tokens) result.tokenLogProbs.push_back({{token, -0.1f}});
    result.avgLogProb = avgLogProb;
    result.noSpeechProb = noSpeechProb;
    result.temperature = 0.2f;
    result.compressionRatio = 1.5f;
    return result;
}

struct Expected {
    float start;
    float end;
    size_t tokenCount;
};

} // namespace

// Each run starts at seek 480000 with a 480000-sample window at 16000 Hz, that is 30 s to 60 s,
// and the first segment id is 7.
TEST(SegmentSeeker, CutsWindowsAtTimestampPairs) {
    const auto tokenizer = makeFakeTokenizer();
    SegmentSeeker seeker;
    struct Case {
        const char *name;
        std::vector<int64_t> tokens;
        int64_t nextSeek;
        std::vector<Expected> segments;
    };
    // Without a consecutive timestamp pair the window is one segment and the seek jumps a full
    // window, to 960000. After a pair, a window that ends on a timestamp seeks to that timestamp:
    // B + 100 gives 480000 + 2.0 × 16000 = 512000. For B + 120 the expected 518399 sits one sample
    // below 518400, which pins the float rounding before truncation. Text after a pair with no
    // closing timestamp gives a zero-length last segment.
    const Case cases[] = {
        {"one timestamp", {B, TEXT, TEXT, B + 100, END}, 960000, {{30.0f, 32.0f, 5}}},
        {"no timestamp", {TEXT, TEXT, END}, 960000, {{30.0f, 60.0f, 3}}},
        {"single timestamp ending", {B, TEXT, B + 50, B + 50, TEXT, B + 100, END}, 512000,
         {{30.0f, 31.0f, 3}, {31.0f, 32.0f, 3}}},
        {"single precision seek", {B, TEXT, B + 50, B + 50, TEXT, B + 120, END}, 518399,
         {{30.0f, 31.0f, 3}, {31.0f, 30.0f + 120 * 0.02f, 3}}},
        {"closing pair", {B, TEXT, B + 50, B + 50, TEXT, B + 100, B + 100, END}, 512000,
         {{30.0f, 31.0f, 3}, {31.0f, 32.0f, 3}}},
        {"no timestamp ending", {B, TEXT, B + 50, B + 50, TEXT, TEXT, END}, 960000,
         {{30.0f, 31.0f, 3}, {31.0f, 31.0f, 4}}},
    };
    for (const auto &c : cases) {
        const auto [seek, segments] =
            seeker.segmentWindow(resultOf(c.tokens), DecodingOptions{}, 7, 480000, 480000, 16000, B, END, *tokenizer);
        EXPECT_EQ(seek, c.nextSeek) << c.name;
        ASSERT_TRUE(segments.has_value()) << c.name;
        ASSERT_EQ(segments->size(), c.segments.size()) << c.name;
        for (size_t i = 0; i < c.segments.size(); ++i) {
            const auto &s = (*segments)[i];
            // Ids count up from the given first id, and each segment records the window's seek,
            // not its own start.
            EXPECT_EQ(s.id, 7 + int64_t(i)) << c.name;
            EXPECT_EQ(s.seek, 480000) << c.name;
            EXPECT_EQ(s.start, c.segments[i].start) << c.name << " " << i;
            EXPECT_EQ(s.end, c.segments[i].end) << c.name << " " << i;
            EXPECT_EQ(s.tokens.size(), c.segments[i].tokenCount) << c.name << " " << i;
            EXPECT_EQ(s.tokenLogProbs.size(), s.tokens.size()) << c.name;
            EXPECT_EQ(s.temperature, 0.2f);
            EXPECT_EQ(s.compressionRatio, 1.5f);
            EXPECT_FALSE(s.words.has_value());
        }
    }
}

// With noSpeechProb 0.7, an avgLogProb of -0.5 keeps the window and -1.5 skips it. A skipped
// window returns no segments and a seek one full window ahead. With the no-speech threshold
// disabled, even 0.99 keeps the window.
TEST(SegmentSeeker, SilenceAndTexts) {
    const auto tokenizer = makeFakeTokenizer();
    SegmentSeeker seeker;
    const std::vector<int64_t> tokens = {B, 1, 2, B + 50, END};
    auto run = [&](const DecodingResult &result, const DecodingOptions &options) {
        return seeker.segmentWindow(result, options, 0, 480000, 480000, 16000, B, END, *tokenizer);
    };
    // No-speech above its threshold skips the window unless the text is likely enough.
    EXPECT_TRUE(run(resultOf(tokens, -0.5f, 0.7f), DecodingOptions{}).second.has_value());
    const auto skipped = run(resultOf(tokens, -1.5f, 0.7f), DecodingOptions{});
    EXPECT_EQ(skipped.first, 960000);
    EXPECT_FALSE(skipped.second.has_value());
    EXPECT_TRUE(run(resultOf(tokens, -1.5f, 0.99f), DecodingOptions::make({.noSpeechThreshold = std::nullopt})).second);

    // Segment text keeps timestamp and end tokens unless skipSpecialTokens is set.
    const auto withSpecials = run(resultOf(tokens), DecodingOptions{});
    EXPECT_EQ((*withSpecials.second)[0].text, "<|0.00|> Hello world<|1.00|><|endoftext|>");
    const auto plain = run(resultOf(tokens), DecodingOptions::make({.skipSpecialTokens = true}));
    EXPECT_EQ((*plain.second)[0].text, " Hello world");
}
