/*
 * Turns transcript segments into proofreading requests and turns the model's replies back into
 * suggestions. makeBatches packs the non-empty segments into batches capped by a cost (characters
 * plus a per-line charge) and by a line count. Each item keeps its position in the full segment
 * list as its index. makePrompt writes that index as "INDEX n:", and instructions and
 * responseFormat supply further request text. suggestions matches corrections back to a batch by
 * the same index and keeps only real changes, labelled with the segment's start time from
 * timestamp.
 */
#include "QuillonDesk/AI/ProofreadingService.h"

#include "QuillonDesk/AI/TextCharacters.h"

#include <QHash>

#include <cmath>

namespace quillon {

namespace {

/// Cost units every line adds on top of its characters (its "INDEX n: " prefix and line break).
constexpr int costPerLine = 24;

} // namespace

std::vector<ProofreadingBatch> ProofreadingService::makeBatches(const std::vector<TranscriptSegment> &segments,
                                                                int maximumCost, int maximumLines) {
    std::vector<ProofreadingBatch> batches;
    ProofreadingBatch current;
    int currentCost = 0;
    // The loop position, not a running count, becomes the item index. Skipped blank segments
    // therefore leave gaps, and the same number must come back in the reply for suggestions to
    // match it.
    for (std::size_t position = 0; position < segments.size(); ++position) {
        const QString text = segments[position].text.trimmed();
        if (text.isEmpty()) continue;
        const int cost = TextCharacters::count(text) + costPerLine;
        // Worked example: with maximumCost 100, a 50-character line costs 74. A second such line
        // would bring the total to 148, which is over 100, so the batch is closed first.
        const bool full = static_cast<int>(current.items.size()) >= maximumLines || currentCost + cost > maximumCost;
        // A batch is never closed while empty, so a single line whose own cost exceeds maximumCost
        // still gets a batch of its own instead of being dropped. A maximumLines of zero or less
        // gives one line per batch.
        if (!current.items.empty() && full) {
            batches.push_back(std::move(current));
            // The moved-from batch is reassigned so the next batch starts from a defined empty
            // state.
            current = {};
            currentCost = 0;
        }
        current.items.push_back({static_cast<int>(position), segments[position]});
        currentCost += cost;
    }
    // Empty or all-blank input yields no batches.
    if (!current.items.empty()) batches.push_back(std::move(current));
    return batches;
}

QString ProofreadingService::makePrompt(const std::vector<ProofreadingBatch::Item> &items,
                                        const QString &languageName) {
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(items.size()));
    for (const auto &item : items) {
        // The text is trimmed here exactly as it was when its cost was counted.
        lines.append(QStringLiteral("INDEX ") + QString::number(item.index) + QStringLiteral(": ") +
                     item.segment.text.trimmed());
    }
    return QStringLiteral("Proofread the following transcript excerpts in ") + languageName +
           QStringLiteral(".\n\nCorrect only clear spelling, inflection, capitalization, spacing, and punctuation "
                          "errors. Preserve wording, meaning, tone, spoken style, names, numbers, and every factual "
                          "detail. Do not add or remove information. Return exactly one correction for every INDEX "
                          "and retain the same index number. If a line is already correct, correctedText must be "
                          "identical to the original.\n\nTRANSCRIPT:\n") +
           lines.join(QLatin1Char('\n'));
}

QString ProofreadingService::instructions() {
    return QStringLiteral("You are a careful professional proofreader. Never change meaning, facts, names, numbers, "
                          "speaker identity, or style. Correct only clear writing errors according to the user's "
                          "instructions.");
}

QString ProofreadingService::responseFormat() {
    return QStringLiteral("\n\nRESPONSE FORMAT:\nReturn only valid JSON without Markdown or comments:\n"
                          "{\"corrections\":[{\"index\":0,\"correctedText\":\"corrected text\"}]}\n"
                          "Include exactly one entry for every INDEX, even when the text is unchanged.");
}

std::vector<ProofreadingSuggestion>
ProofreadingService::suggestions(const ProofreadingBatch &batch,
                                 const std::vector<LocalProofreadingCorrection> &corrections) {
    // Corrections naming an index that is not in the batch are never looked up.
    QHash<int, QString> byIndex;
    for (const auto &correction : corrections) {
        // A reply that names a line twice is taken at its first word.
        if (!byIndex.contains(correction.index)) byIndex.insert(correction.index, correction.correctedText);
    }
    std::vector<ProofreadingSuggestion> result;
    for (const auto &item : batch.items) {
        const auto entry = byIndex.constFind(item.index);
        // A line the reply leaves out produces no suggestion.
        if (entry == byIndex.constEnd()) continue;
        const QString corrected = entry->trimmed();
        if (corrected.isEmpty()) continue;
        const QString original = item.segment.text.trimmed();
        // The comparison is done in Unicode NFC. A reply that differs only in composed versus
        // decomposed accents is not reported as a change.
        if (original.normalized(QString::NormalizationForm_C) == corrected.normalized(QString::NormalizationForm_C)) {
            continue;
        }
        result.push_back(
            {item.segment.id, timestamp(item.segment.startTime), item.segment.speaker, original, corrected});
    }
    return result;
}

QString ProofreadingService::timestamp(double startTime) {
    // Times that are not finite or below zero read as the start; absurdly large ones are capped
    // before they become integers.
    const double seconds = std::isfinite(startTime) && startTime > 0 ? std::min(std::trunc(startTime), 1e15) : 0.0;
    const auto whole = static_cast<qint64>(seconds);
    // Worked example: 3725.9 truncates to 3725 and prints as "62:05"; hours are not split out, and
    // minutes may run past two digits. NaN and negative times print as "00:00".
    return QStringLiteral("%1:%2").arg(whole / 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace quillon
