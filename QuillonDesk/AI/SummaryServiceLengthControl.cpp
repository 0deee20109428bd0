/*
 * Computes the word ranges, paragraph counts and token budgets that steer prose summaries toward a
 * target length, and runs the rewrite loop. Every rule starts from clampedTarget: targetWordRange
 * allows about ±10 percent, and paragraphCount and paragraphWordRange divide that range.
 * needsRevision and draftScore judge a text by wordCount and isFinished. reviseToLength requests
 * rewrites with revisionPrompt and compressionTokenBudget until one passes or the fourth is spent.
 */
#include "QuillonDesk/AI/SummaryService.h"

#include "VentrixCore/Core/Cancellation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quillon {

namespace {

/// The products of the length rules are taken in double precision and truncated toward zero.
int truncatedProduct(double factor, int value) {
    // Worked example: 0.9 × 150 is 135 exactly, and 1.1 × 155 = 170.5 becomes 170.
    return static_cast<int>(factor * value);
}

/// How many tokens a word of the output language takes, roughly.
double tokensPerWord(const QString &languageCode) {
    // Matching is by lowercase prefix, so "en-US" gives 1.45. Any other language gives 2.0.
    const QString code = languageCode.toLower();
    if (code.startsWith(QStringLiteral("en"))) return 1.45;
    if (code.startsWith(QStringLiteral("de"))) return 1.7;
    if (code.startsWith(QStringLiteral("sv"))) return 1.85;
    return 2.0;
}

/// Rewrites the length loop asks for after the draft; the fourth one ends it.
constexpr int maximumRewrites = 4;

} // namespace

int SummaryService::clampedTarget(int target) {
    return std::clamp(target, 100, 2000);
}

std::pair<int, int> SummaryService::targetWordRange(int target) {
    const int clamped = clampedTarget(target);
    // Worked example: a target of 1000 gives 900 to 1100 words. A target of 50 is clamped to 100
    // and gives 90 to 110.
    return {std::max(truncatedProduct(0.9, clamped), 80), truncatedProduct(1.1, clamped)};
}

int SummaryService::paragraphCount(int target) {
    // Worked example: 250 gives 2.5, which std::round takes up to 3. 100 gives 1, raised to 2.
    // 2000 gives 20, capped at 10.
    return std::clamp(static_cast<int>(std::round(clampedTarget(target) / 100.0)), 2, 10);
}

std::pair<int, int> SummaryService::paragraphWordRange(int target) {
    const auto [lower, upper] = targetWordRange(target);
    const int paragraphs = paragraphCount(target);
    // Worked example: a target of 1000 over 10 paragraphs gives 90 to 110 words each. A target of
    // 100 over 2 gives 45 to 55. No paragraph range starts below 25 words.
    const int shortest = std::max(lower / paragraphs, 25);
    return {shortest, std::max(upper / paragraphs, shortest)};
}

QString SummaryService::styleInstruction(SummaryStyle style, std::optional<int> target) {
    switch (style) {
    case SummaryStyle::shortBrief:
        // Without a target, the brief asks for 200 words and the detailed brief for 600.
        return proseInstruction(target.value_or(200), QStringLiteral("focused"),
                                QStringLiteral("Prioritize the main message, the most important conclusions, and any "
                                               "explicit decisions"));
    case SummaryStyle::meetingMinutes:
        return QStringLiteral(
            "clear meeting minutes of no more than 500 words. Use headings translated into the output "
            "language that correspond to Topics and discussion, Decisions, Actions, and Open "
            "questions. State a responsible person and deadline only when explicitly mentioned. Omit "
            "empty headings and identify participants only from named speakers");
    case SummaryStyle::detailedBrief:
        return proseInstruction(target.value_or(600), QStringLiteral("detailed and nuanced"),
                                QStringLiteral("Preserve central reasoning, perspectives, conclusions, and explicit "
                                               "decisions. Use short informative subheadings when the length warrants "
                                               "them"));
    }
    // A style value outside the switch yields an empty instruction.
    return {};
}

QString SummaryService::proseInstruction(int target, const QString &adjective, const QString &emphasis) {
    const auto [lower, upper] = targetWordRange(target);
    const auto [shortest, longest] = paragraphWordRange(target);
    // The prompt states the clamped target, not the requested one.
    return QStringLiteral("a ") + adjective + QStringLiteral(" summary in continuous prose of approximately ") +
           QString::number(clampedTarget(target)) + QStringLiteral(" words (normally ") + QString::number(lower) +
           QStringLiteral(" to ") + QString::number(upper) + QStringLiteral(" words). Use exactly ") +
           QString::number(paragraphCount(target)) + QStringLiteral(" balanced paragraphs of roughly ") +
           QString::number(shortest) + QStringLiteral(" to ") + QString::number(longest) +
           QStringLiteral(" words each, merging related points instead of giving every detail its own paragraph. "
                          "Reserve the end of the final paragraph for the concluding source material, including any "
                          "final action, decision, follow-up, deadline, or logistics when present. Prioritize complete "
                          "coverage of the entire source and a natural ending over an exact word count. The text must "
                          "not contain comments about the task, word count, or how the response was created. ") +
           emphasis + QStringLiteral(". Do not use bullet lists");
}

int SummaryService::localTokenBudget(int target, const QString &languageCode) {
    // Worked example: "de" at 500 words gives 1.7 × 500 + 96 = 946. "en" at 100 gives 241, raised
    // to the 256 floor. The result always lies within 256 to 4096.
    return std::clamp(static_cast<int>(tokensPerWord(languageCode) * clampedTarget(target)) + 96, 256, 4096);
}

int SummaryService::compressionTokenBudget(int target, int draftWordCount, const QString &languageCode) {
    const int budget = localTokenBudget(target, languageCode);
    // A draft that is not too long, including one that is too short, gets the full budget.
    if (draftWordCount <= targetWordRange(target).second) return budget;
    // Worked example: "en", target 500, draft of 1000 words. The budget is 821 and the ratio
    // 0.575, giving 472, which is lifted to the 75 percent floor of 615.
    const double ratio = std::min(double(target) / double(std::max(draftWordCount, 1)) * 1.15, 1.0);
    return std::max(static_cast<int>(ratio * budget), static_cast<int>(0.75 * budget));
}

int SummaryService::wordCount(const QString &text) {
    int words = 0;
    bool inWord = false;
    // A word is counted at each change from whitespace to non-whitespace. Empty or all-space text
    // counts zero.
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

bool SummaryService::isFinished(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return false;
    static const QString closingMarks = QStringLiteral(".!?\u2026\"'\u00BB\u201D");
    // Only the last UTF-16 unit is checked against the closing marks.
    return closingMarks.contains(trimmed.back());
}

bool SummaryService::needsRevision(const QString &text, int target) {
    const auto [lower, upper] = targetWordRange(target);
    const int words = wordCount(text);
    return words < lower || words > upper || !isFinished(text);
}

int SummaryService::draftScore(const QString &text, int target) {
    const auto [lower, upper] = targetWordRange(target);
    const int words = wordCount(text);
    const int distance = words < lower ? lower - words : (words > upper ? words - upper : 0);
    // Worked example: target 500 (range 450 to 550) and a finished 400-word text score 20 × 50 +
    // 100 = 1100. The unfinished penalty of 10000 equals missing the range by 500 words.
    return (isFinished(text) ? 0 : 10000) + 20 * distance + std::abs(words - target);
}

QString SummaryService::revisionPrompt(const QString &draft, int target, const QString &languageName) {
    const auto [lower, upper] = targetWordRange(target);
    const auto [shortest, longest] = paragraphWordRange(target);
    const int words = wordCount(draft);
    // The direction depends only on the upper bound. A draft that is within range but unfinished
    // is told it is too short.
    const QString direction =
        words > upper ? QStringLiteral("The current draft is too long. Compress it substantially by merging related "
                                       "details while retaining every major topic.")
                      : QStringLiteral("The current draft is too short. Add the missing major information without "
                                       "repetition.");
    return QStringLiteral("Rewrite the draft as a self-contained and complete summary in ") + languageName +
           QStringLiteral(". The requested length is approximately ") + QString::number(target) +
           QStringLiteral(" words; your finished response must normally be between ") + QString::number(lower) +
           QStringLiteral(" and ") + QString::number(upper) + QStringLiteral(" words. The current draft contains ") +
           QString::number(words) + QStringLiteral(" words. ") + direction +
           QStringLiteral(" Before responding, check the length and revise it internally if it is outside the "
                          "requested range. Use exactly ") +
           QString::number(paragraphCount(target)) + QStringLiteral(" balanced paragraphs, each roughly ") +
           QString::number(shortest) + QStringLiteral(" to ") + QString::number(longest) +
           QStringLiteral(" words. Do not create one paragraph for every topic. The final paragraph must retain the "
                          "draft's concluding material, including any final action, decision, follow-up, deadline, or "
                          "logistics. Write exclusively in ") +
           languageName +
           QStringLiteral(", even if the draft or source material uses another language. The draft already represents "
                          "the complete source from beginning to end. Preserve its overall coverage, including the "
                          "final part, but omit secondary examples and repetition. End with a complete sentence and a "
                          "finished thought; never cut a sentence to reach the length. Preserve facts and the main "
                          "message, invent nothing, and put the most important information first. Begin directly with "
                          "the summary, without a heading, greeting, or comment about the task, word count, or model. "
                          "Write clean continuous prose without Markdown or bullet lists. Return only the rewritten "
                          "summary.\n\nDRAFT TO COMPRESS:\n") +
           draft;
}

QString SummaryService::reviseToLength(const QString &draft, int target, const QString &languageName,
                                       const QString &languageCode, const Request &request, std::stop_token stop) {
    // The clamped target is used for every later prompt, budget and score. A requested 5000 words
    // is handled as 2000.
    const int clamped = clampedTarget(target);
    QString current = draft.trimmed();
    QString best = current;
    // A draft that already fits and ends properly is returned without any request.
    if (!needsRevision(current, clamped)) return current;
    for (int rewrite = 1;; ++rewrite) {
        ventrix::throwIfCancelled(stop);
        // Each rewrite starts from the latest candidate, not the best one, and its budget follows
        // that candidate's word count.
        const QString candidate = request(revisionPrompt(current, clamped, languageName),
                                          compressionTokenBudget(clamped, wordCount(current), languageCode));
        // On equal scores the earlier text stays.
        if (draftScore(candidate, clamped) < draftScore(best, clamped)) best = candidate;
        best = best.trimmed();
        // After the fourth rewrite the best-scoring text is returned even if it still fails. That
        // can be the original draft.
        if (rewrite == maximumRewrites) return best;
        current = candidate;
        // An acceptable candidate is returned as the model gave it, without trimming.
        if (!needsRevision(candidate, clamped)) return candidate;
    }
}

} // namespace quillon
