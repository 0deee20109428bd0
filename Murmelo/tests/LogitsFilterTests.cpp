/*
 * Tests the logits filters on a 40-token vocabulary stored as half-precision values. Each test
 * fills a Logits buffer, runs filterLogits with a token sequence, and compares the ids set to
 * negative infinity with a sorted list built from range and join. smallTokens sets up the special
 * ids that the filters read. The tests cover the bounds of the suppress list, blank suppression at
 * the first sampled position, masking to language tokens, and the timestamp rules: pairing and
 * order, when the task token lets them apply, and the probability rule.
 */
#include "Murmelo/Decoding/LanguageLogitsFilter.h"
#include "Murmelo/Decoding/SuppressBlankFilter.h"
#include "Murmelo/Decoding/SuppressTokensFilter.h"
#include "Murmelo/Decoding/TimestampRulesFilter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace murmelo;
using float16::fromFloat;
using float16::negativeInfinity;

namespace {

// A small vocabulary: text 0..9, end 10, start of transcript 11, language 12, no-timestamps 13,
// transcribe 14, translate 15, timestamps from 16 to 39.
SpecialTokens smallTokens() {
    SpecialTokens s;
    s.whitespaceToken = 1;
    s.endToken = 10;
    // The special ids begin at the end token, so every id from 10 upward is special.
    s.specialTokenBegin = 10;
    s.startOfTranscriptToken = 11;
    s.englishToken = 12;
    s.noTimestampsToken = 13;
    s.transcribeToken = 14;
    s.translateToken = 15;
    s.timeTokenBegin = 16;
    return s;
}
constexpr int64_t kVocabulary = 40;
// The first timestamp id; B + k is the k-th timestamp.
constexpr int64_t B = 16;

struct Logits {
    std::vector<uint16_t> halves;
    // Every entry starts at the same value (0 by default), so nothing counts as suppressed before
    // a filter runs.
    explicit Logits(float value = 0.0f, int64_t count = kVocabulary) : halves(size_t(count), fromFloat(value)) {}
    // The view points into halves, so what a filter writes shows up in suppressed and
    // suppressedIds.
    LogitsView view() { return {halves.data(), int64_t(halves.size()), 1}; }
    // A token counts as suppressed only if its half-precision value is exactly negative infinity.
    bool suppressed(int64_t t) const { return halves[size_t(t)] == negativeInfinity; }
    std::vector<int64_t> suppressedIds() const {
        std::vector<int64_t> ids;
        for (int64_t t = 0; t < int64_t(halves.size()); ++t)
            if (suppressed(t)) ids.push_back(t);
        return ids;
    }
};

// Half-open: range(0, 10) gives the text ids 0 to 9.
std::vector<int64_t> range(int64_t from, int64_t to) {
    std::vector<int64_t> ids;
    for (int64_t t = from; t < to; ++t) ids.push_back(t);
    return ids;
}

std::vector<int64_t> join(std::vector<int64_t> a, const std::vector<int64_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    // Sorted, so it compares equal with suppressedIds, which lists ids in ascending order.
    std::sort(a.begin(), a.end());
    return a;
}

} // namespace

TEST(SuppressTokensFilter, SuppressesListedIdsInsideTheVocabularyOnly) {
    // -1 and 40 lie outside the 40-token vocabulary and are ignored, so only 3 is suppressed.
    SuppressTokensFilter filter({-1, 3, kVocabulary});
    Logits logits;
    filter.filterLogits(logits.view(), std::vector<int64_t>{11});
    EXPECT_EQ(logits.suppressedIds(), (std::vector<int64_t>{3}));
}

TEST(SuppressBlankFilter, ActsOnlyAtTheFirstSampledPosition) {
    SuppressBlankFilter filter(smallTokens(), 4);
    // With sample begin 4, only the 4-token sequence is at the first sampled position; there the
    // whitespace token 1 and the end token 10 are suppressed, and at 3 or 5 tokens nothing is.
    for (size_t count : {3u, 4u, 5u}) {
        Logits logits;
        filter.filterLogits(logits.view(), std::vector<int64_t>(count, 2));
        const auto expected = count == 4 ? std::vector<int64_t>{1, 10} : std::vector<int64_t>{};
        EXPECT_EQ(logits.suppressedIds(), expected) << count;
    }
}

TEST(LanguageLogitsFilter, KeepsOnlyLanguageTokensFromSampleBegin) {
    // Language ids 12 and 20 with sample begin 1: an empty sequence is left alone, and at one
    // token every id except 12 and 20 is suppressed.
    LanguageLogitsFilter filter({12, 20}, kVocabulary, 1);
    Logits before;
    filter.filterLogits(before.view(), {});
    EXPECT_TRUE(before.suppressedIds().empty());
    Logits after;
    filter.filterLogits(after.view(), std::vector<int64_t>{11});
    auto expected = range(0, kVocabulary);
    std::erase_if(expected, [](int64_t t) { return t == 12 || t == 20; });
    EXPECT_EQ(after.suppressedIds(), expected);
}

TEST(TimestampRulesFilter, PairAndOrderRules) {
    const std::vector<int64_t> prompt = {11, 12, 14}; // start, language, transcribe
    TimestampRulesFilter filter(smallTokens(), 3, std::nullopt, true);
    struct Case {
        const char *name;
        std::vector<int64_t> sampled;
        std::vector<int64_t> suppressed;
    };
    // Text logits 0 and timestamp logits -20: the timestamp-probability rule never fires here.
    const Case cases[] = {
        {"nothing sampled", {}, {13}},
        {"text then one timestamp", {2, B + 5}, join(join({13}, range(0, 10)), range(B, B + 5))},
        {"closed pair", {B + 3, B + 3}, join({13}, range(B, kVocabulary))},
        {"single sampled timestamp counts as a pair", {B + 2}, join({13}, range(B, kVocabulary))},
        {"timestamps never decrease", {B + 3, 2, 3}, join({13}, range(B, B + 4))},
        {"text only", {2, 3}, {13}},
    };
    // For example, in "text then one timestamp" the open timestamp B + 5 after text must be
    // closed, so the text ids 0 to 9 go; because timestamps never decrease, B to B + 4 go too. The
    // no-timestamps token 13 is suppressed in every case.
    for (const auto &c : cases) {
        Logits logits(0.0f);
        // Only ids B to 39 are lowered to -20.
        logits.view().fill(B, kVocabulary, fromFloat(-20.0f));
        // The prompt fills positions 0 to 2, so the sampled tokens begin at sample begin 3.
        auto tokens = prompt;
        tokens.insert(tokens.end(), c.sampled.begin(), c.sampled.end());
        filter.filterLogits(logits.view(), tokens);
        EXPECT_EQ(logits.suppressedIds(), c.suppressed) << c.name;
    }
}

TEST(TimestampRulesFilter, TaskTokenDecidesWhetherRulesApply) {
    // There is no transcribe token after the language token here, so the rules do not apply and
    // even 13 stays.
    TimestampRulesFilter multilingual(smallTokens(), 3, std::nullopt, true);
    Logits untouched;
    multilingual.filterLogits(untouched.view(), std::vector<int64_t>{11, 12, 2, 3});
    EXPECT_TRUE(untouched.suppressedIds().empty());

    // Earlier text as context puts the task token further back: the rules still apply.
    TimestampRulesFilter withContext(smallTokens(), 7, std::nullopt, true);
    Logits logits;
    logits.view().fill(B, kVocabulary, fromFloat(-20.0f));
    // The start token sits at index 3 and the task token 14 at index 5. The sequence is 7 tokens
    // long and sample begin is 7, so nothing counts as sampled yet and only 13 is suppressed.
    withContext.filterLogits(logits.view(), std::vector<int64_t>{17, 2, 3, 11, 12, 14, B});
    EXPECT_EQ(logits.suppressedIds(), (std::vector<int64_t>{13}));
    EXPECT_EQ(withContext.effectiveSampleBegin(std::vector<int64_t>{17, 2, 3, 11, 12, 14, B}), 7);

    // For the English-only filter the effective sample begin stays at the given 2.
    TimestampRulesFilter english(smallTokens(), 2, std::nullopt, false);
    EXPECT_EQ(english.effectiveSampleBegin(std::vector<int64_t>{11, B}), 2);
    Logits short_;
    // A single token is shorter than sample begin 2, so nothing is suppressed.
    english.filterLogits(short_.view(), std::vector<int64_t>{11});
    EXPECT_TRUE(short_.suppressedIds().empty());
}

TEST(TimestampRulesFilter, TimestampProbabilityRule) {
    TimestampRulesFilter filter(smallTokens(), 3, std::nullopt, true);
    const std::vector<int64_t> prompt = {11, 12, 14};
    // 24 timestamps at logit 0 together weigh ln 24 ≈ 3.18 against the best text logit.
    for (float bestText : {3.0f, 3.25f, 4.0f}) {
        // Every other token sits at -10, so token 5 is the best text logit.
        Logits logits(-10.0f);
        logits.halves[5] = fromFloat(bestText);
        logits.view().fill(B, kVocabulary, fromFloat(0.0f));
        filter.filterLogits(logits.view(), prompt);
        const bool fired = logits.suppressed(5);
        EXPECT_EQ(fired, bestText < std::log(24.0f)) << bestText;
    }
    // Equal after rounding to half precision: the strict comparison does not fire.
    Logits tie(-30.0f);
    tie.halves[5] = fromFloat(0.0f);
    tie.halves[B] = fromFloat(0.0f);
    filter.filterLogits(tie.view(), prompt);
    EXPECT_FALSE(tie.suppressed(5));
}
