/*
 * Pins down the length control in SummaryService's static helpers. It covers the word ranges,
 * paragraph counts and token budgets derived from a target, the score that ranks drafts, when a
 * text counts as finished, and the prompts that state the target. The reviseToLength tests drive
 * the rewrite loop through a lambda that records each prompt and budget and answers from a
 * scripted list. That lets each case check both the chosen text and how many requests were made. A
 * stop token passed as the last argument ends the loop between rewrites.
 */
#include "QStringPrinting.h"
#include "QuillonDesk/AI/SummaryService.h"
#include "VentrixCore/Core/Cancellation.h"

#include <gtest/gtest.h>

namespace {

using quillon::SummaryService;
using quillon::SummaryStyle;

/// A text of `count` words, ending with `end`.
QString words(int count, const QString &end = QStringLiteral(".")) {
    // Words are joined by single spaces, so wordCount sees exactly `count` words. An empty `end`
    // leaves the text without closing punctuation, which the service scores as unfinished.
    QStringList list;
    for (int word = 0; word < count; ++word)
        list << QStringLiteral("word");
    return list.join(' ') + end;
}

TEST(SummaryLengthControl, DerivesRangesParagraphsAndBudgetsFromTheTarget) {
    struct Row {
        int target;
        int lower, upper, paragraphs, shortest, longest;
        int english, german, swedish, other;
    };
    // Targets are held to 100..2000 words: 50 yields the same row as 100, and 2500 the same as
    // 2000. The word range is ±10% of the target. The paragraph range is ±10% of the target split
    // over the paragraphs, so 250 words in 3 paragraphs gives 75..91. Token budgets rise from
    // English to German to Swedish, and other languages get the most. Region suffixes and letter
    // case in the code ("de-AT", "SV") do not change the budget.
    const std::vector<Row> rows{
        {50, 90, 110, 2, 45, 55, 256, 266, 281, 296},
        {100, 90, 110, 2, 45, 55, 256, 266, 281, 296},
        {150, 135, 165, 2, 67, 82, 313, 351, 373, 396},
        {200, 180, 220, 2, 90, 110, 386, 436, 466, 496},
        {250, 225, 275, 3, 75, 91, 458, 521, 558, 596},
        {600, 540, 660, 6, 90, 110, 966, 1116, 1206, 1296},
        {1000, 900, 1100, 10, 90, 110, 1546, 1796, 1946, 2096},
        {2000, 1800, 2200, 10, 180, 220, 2996, 3496, 3796, 4096},
        {2500, 1800, 2200, 10, 180, 220, 2996, 3496, 3796, 4096},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.target);
        EXPECT_EQ(SummaryService::targetWordRange(row.target), std::make_pair(row.lower, row.upper));
        EXPECT_EQ(SummaryService::paragraphCount(row.target), row.paragraphs);
        EXPECT_EQ(SummaryService::paragraphWordRange(row.target), std::make_pair(row.shortest, row.longest));
        EXPECT_EQ(SummaryService::localTokenBudget(row.target, "en"), row.english);
        EXPECT_EQ(SummaryService::localTokenBudget(row.target, "de-AT"), row.german);
        EXPECT_EQ(SummaryService::localTokenBudget(row.target, "SV"), row.swedish);
        EXPECT_EQ(SummaryService::localTokenBudget(row.target, "fi"), row.other);
    }
    // 950 words still gets 10 paragraphs, the same as 1000.
    EXPECT_EQ(SummaryService::paragraphCount(950), 10);
    // The sweep checks integer truncation for every target in bounds, e.g. 155 → 155*9/10 = 139
    // and 155*11/10 = 170.
    for (int target = 100; target <= 2000; ++target) {
        const auto [lower, upper] = SummaryService::targetWordRange(target);
        ASSERT_EQ(lower, target * 9 / 10) << target;
        ASSERT_EQ(upper, target * 11 / 10) << target;
    }
}

TEST(SummaryLengthControl, GivesACompressingRewriteAtLeastThreeQuartersOfTheBudget) {
    // A draft over the range gets a smaller budget, but never below three quarters of the full
    // one: 386*3/4 = 289.5, so a 400-word draft gets 289. A draft inside the range (220) or a zero
    // count keeps the full 386.
    EXPECT_EQ(SummaryService::compressionTokenBudget(200, 300, "en"), 295);
    EXPECT_EQ(SummaryService::compressionTokenBudget(200, 400, "en"), 289);
    EXPECT_EQ(SummaryService::compressionTokenBudget(200, 220, "en"), 386);
    EXPECT_EQ(SummaryService::compressionTokenBudget(200, 0, "en"), 386);
}

TEST(SummaryLengthControl, ScoresDraftsByFinishDistanceAndDeviation) {
    // Every expected score equals the distance from the target, plus 20 per word outside 180..220,
    // plus 10000 if unfinished. For example, 250 words gives 50 + 20*30 = 650, 170 gives 30 +
    // 20*10 = 230, and 221 gives 21 + 20*1 = 41.
    EXPECT_EQ(SummaryService::draftScore(words(250), 200), 650);
    EXPECT_EQ(SummaryService::draftScore(words(170), 200), 230);
    EXPECT_EQ(SummaryService::draftScore(words(221), 200), 41);
    // 190 words is inside the range, but with no closing mark it scores 10 + 10000.
    EXPECT_EQ(SummaryService::draftScore(words(190, ""), 200), 10010);
    // Whitespace counts as zero words: 200 + 20*180 + 10000 = 13800.
    EXPECT_EQ(SummaryService::draftScore(" \n", 200), 13800);
    EXPECT_TRUE(SummaryService::needsRevision("", 200));

    // Full stops, exclamation and question marks, the ellipsis and closing quotes all finish a
    // text, and trailing whitespace is ignored before the check.
    for (const char *mark : {".", "!", "?", "\u2026", "\"", "'", "\u00BB", "\u201D"}) {
        EXPECT_TRUE(SummaryService::isFinished("Done" + QString::fromUtf8(mark) + "  \n")) << mark;
    }
    // A closing parenthesis, a right single quotation mark, a colon or no mark at all leaves the
    // text unfinished.
    for (const char *mark : {")", "\u2019", ":", ""}) {
        EXPECT_FALSE(SummaryService::isFinished("Done" + QString::fromUtf8(mark))) << mark;
    }
    // Tabs, blank lines and the no-break space all separate words.
    EXPECT_EQ(SummaryService::wordCount(" one\ttwo\n\nthree\u00A0four "), 4);
}

TEST(SummaryLengthControl, WritesTheTargetIntoTheInstructionsAndTheRewriteRequest) {
    const QString instruction = SummaryService::styleInstruction(SummaryStyle::shortBrief, 200);
    EXPECT_TRUE(instruction.startsWith("a focused summary in continuous prose of approximately 200 words (normally 180 "
                                       "to 220 words). Use exactly 2 balanced paragraphs of roughly 90 to 110 words"));
    EXPECT_TRUE(instruction.endsWith("any explicit decisions. Do not use bullet lists"));
    // With no target the short brief uses 200 words, giving the identical instruction, and the
    // detailed brief uses 600.
    EXPECT_EQ(SummaryService::styleInstruction(SummaryStyle::shortBrief, std::nullopt), instruction);
    EXPECT_TRUE(SummaryService::styleInstruction(SummaryStyle::detailedBrief, std::nullopt)
                    .startsWith("a detailed and nuanced summary in continuous prose of approximately 600 words"));
    const QString minutes = SummaryService::styleInstruction(SummaryStyle::meetingMinutes, 1000);
    // Meeting minutes are capped at 500 words even when 1000 are asked for, and their instruction
    // does not end with a full stop.
    EXPECT_TRUE(minutes.startsWith("clear meeting minutes of no more than 500 words."));
    EXPECT_FALSE(minutes.endsWith('.'));

    // The prompt repeats the 2500 words asked for, but the range it demands is that of the
    // 2000-word ceiling. A 300-word draft is called too short, and the draft text follows the
    // closing marker.
    const QString longDraft = SummaryService::revisionPrompt(words(300), 2500, "Swedish");
    EXPECT_TRUE(longDraft.startsWith("Rewrite the draft as a self-contained and complete summary in Swedish. The "
                                     "requested length is approximately 2500 words; your finished response must "
                                     "normally be between 1800 and 2200 words. The current draft contains 300 words. "
                                     "The current draft is too short."));
    EXPECT_TRUE(longDraft.endsWith("Return only the rewritten summary.\n\nDRAFT TO COMPRESS:\n" + words(300)));
    EXPECT_TRUE(
        SummaryService::revisionPrompt(words(300), 200, "English").contains("The current draft is too long. Compress"));
}

TEST(SummaryLengthControl, RewritesUntilADraftFitsOrTheFourthRewrite) {
    struct Case {
        const char *what;
        QString draft;
        std::vector<QString> replies;
        int requests;
        QString result;
    };
    // In "none fits", the 235-word reply scores 35 + 20*15 = 335. That beats the 400-word draft
    // (4300), the replies of 300 (1700), 250 (650) and 500 (6100), and the unfinished 235 (10335).
    const std::vector<Case> cases{
        {"an acceptable draft is kept", "  " + words(200, "\u00BB") + "\n", {}, 0, words(200, "\u00BB")},
        {"the third rewrite fits", words(200, ":"), {words(300), words(250), words(200)}, 3, words(200)},
        {"none fits: the best of all five",
         words(400),
         {words(300), words(235), words(500), words(235, "")},
         4,
         words(235)},
        {"equal scores keep the earlier text",
         words(150),
         {words(150), words(150), words(150), words(150)},
         4,
         words(150)},
    };
    // Replies are picked by request order with at(). A rewrite beyond the scripted list throws and
    // fails the case, which bounds the loop to four requests.
    for (const auto &item : cases) {
        SCOPED_TRACE(item.what);
        std::vector<std::pair<QString, int>> requests;
        const auto result =
            SummaryService::reviseToLength(item.draft, 200, "English", "en", [&](const QString &prompt, int budget) {
                requests.emplace_back(prompt, budget);
                return item.replies.at(requests.size() - 1);
            });
        EXPECT_EQ(result, item.result);
        EXPECT_EQ(static_cast<int>(requests.size()), item.requests);
    }

    std::vector<QString> prompts;
    // A target of 50 is raised to the 100-word floor in the prompt. The 200-word draft is far over
    // that range, so the budget drops to three quarters of 256. The 100-word reply fits, so only
    // one request is made.
    SummaryService::reviseToLength(words(200, ":"), 50, "English", "en", [&](const QString &prompt, int budget) {
        prompts.push_back(prompt);
        EXPECT_EQ(budget, 192) << "a compressing budget, of at least three quarters of 256";
        return words(100);
    });
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(prompts[0].contains("approximately 100 words; your finished response must normally be between 90 and "
                                    "110 words. The current draft contains 200 words. The current draft is too long."))
        << "a target below the floor is held to it";
}

TEST(SummaryLengthControl, StopsBeforeTheNextRewriteOnceCancelled) {
    // The stop is requested inside the first rewrite, so the loop throws before sending a second
    // one.
    std::stop_source stop;
    int requests = 0;
    EXPECT_THROW(SummaryService::reviseToLength(
                     words(400), 200, "English", "en",
                     [&](const QString &, int) {
                         ++requests;
                         stop.request_stop();
                         return words(400);
                     },
                     stop.get_token()),
                 ventrix::CancellationError);
    EXPECT_EQ(requests, 1);
}

} // namespace
