/*
 * Gives a transcript value its behaviour: joining and editing segment text, renaming speakers,
 * finding the segment at a time, and keeping summaries in slots keyed by style and language.
 * Summaries are matched by the primary subtag of their output language. When no code is stored,
 * the document's own languageCode stands in, so a summary without a code shares the slot of the
 * document language. updateSegmentText drops every stored summary when it changes text, so
 * existingSummary finds none until upsertSummary stores one again.
 */
#include "QuillonDesk/Model/TranscriptDocument.h"

#include "QuillonDesk/Model/FiniteNumbers.h"
#include "QuillonDesk/Model/LanguageCodes.h"

#include <algorithm>
#include <cmath>

namespace quillon {

QString rawValue(TranscriptDocument::SourceKind kind) {
    switch (kind) {
    case TranscriptDocument::SourceKind::audio: return QStringLiteral("Audio file");
    case TranscriptDocument::SourceKind::video: return QStringLiteral("Video");
    case TranscriptDocument::SourceKind::live: return QStringLiteral("Live");
    }
    return {};
}

std::optional<TranscriptDocument::SourceKind> sourceKindFromRawValue(const QString &raw) {
    using Kind = TranscriptDocument::SourceKind;
    // Lists the same three kinds as the enum; a kind added there but not here could be written but
    // never read back.
    for (Kind kind : {Kind::audio, Kind::video, Kind::live})
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

QString TranscriptDocument::plainText() const {
    QString text;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            text += QStringLiteral("\n\n");
        text += segments[i].text;
    }
    return text;
}

bool TranscriptDocument::updateSegmentText(const QUuid &segmentID, const QString &newText) {
    auto found = std::find_if(segments.begin(), segments.end(),
                              [&](const TranscriptSegment &segment) { return segment.id == segmentID; });
    // An unknown id or identical text changes nothing, keeps the summaries and returns false.
    if (found == segments.end() || found->text == newText)
        return false;
    found->text = newText;
    // A stored summary may no longer match the edited text.
    summaries.reset();
    return true;
}

void TranscriptDocument::renameSpeaker(const QString &oldLabel, const QString &newLabel) {
    const QString trimmed = newLabel.trimmed();
    // A blank or whitespace-only new name is ignored instead of wiping labels. Segments without a
    // speaker are never touched, and the new label is stored trimmed.
    if (trimmed.isEmpty())
        return;
    for (TranscriptSegment &segment : segments)
        if (segment.speaker && *segment.speaker == oldLabel)
            segment.speaker = trimmed;
}

QString TranscriptDocument::summaryKey(const std::optional<QString> &code) const {
    // With no code given, the document's languageCode is used, so a summary made without an
    // explicit language stays keyed to the document language.
    return primarySubtag(code.value_or(languageCode));
}

void TranscriptDocument::upsertSummary(const QString &text, SummaryStyle style, std::optional<int> targetWordCount,
                                       const std::optional<QString> &outputLanguageCode) {
    const QString key = summaryKey(outputLanguageCode);
    std::optional<QString> storedCode;
    // Only the primary subtag is stored, and only when a language was given; otherwise the summary
    // keeps no code and follows the document's language.
    if (outputLanguageCode)
        storedCode = primarySubtag(*outputLanguageCode);
    std::vector<TranscriptSummary> list = summaries.value_or(std::vector<TranscriptSummary>{});
    // Removes any earlier summary with the same style and key, so each slot holds at most one
    // summary after this call.
    std::erase_if(list, [&](const TranscriptSummary &summary) {
        return summary.style == style && summaryKey(summary.outputLanguageCode) == key;
    });
    TranscriptSummary summary;
    summary.style = style;
    summary.text = text;
    summary.targetWordCount = targetWordCount;
    summary.outputLanguageCode = storedCode;
    summary.generatedAt = QDateTime::currentDateTimeUtc();
    list.push_back(std::move(summary));
    // Even the first summary turns an absent list into a present one.
    summaries = std::move(list);
}

std::optional<TranscriptSummary> TranscriptDocument::existingSummary(SummaryStyle style,
                                                                     const std::optional<QString> &languageCode) const {
    if (!summaries)
        return std::nullopt;
    const QString key = summaryKey(languageCode);
    for (const TranscriptSummary &summary : *summaries)
        if (summary.style == style && summaryKey(summary.outputLanguageCode) == key)
            return summary;
    return std::nullopt;
}

QStringList TranscriptDocument::speakers() const {
    QStringList labels;
    for (const TranscriptSegment &segment : segments)
        if (segment.speaker && !labels.contains(*segment.speaker))
            labels.append(*segment.speaker);
    return labels;
}

int TranscriptDocument::speakerCount() const { return static_cast<int>(speakers().size()); }

std::optional<TranscriptSegment> TranscriptDocument::segmentAtTime(double seconds) const {
    if (segments.empty())
        return std::nullopt;
    // NaN or negative times are looked up as 0.
    const double t = (std::isnan(seconds) || seconds < 0) ? 0.0 : seconds;
    // Searching from the end finds the last segment that starts at or before t. With starts 0, 5
    // and 10 and t = 7, that is the segment at 5. If every start is after t, the loop finds
    // nothing and the first segment is returned.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it)
        if (it->startTime <= t)
            return *it;
    return segments.front();
}

void TranscriptDocument::setDuration(double seconds) { duration = finiteOrZero(seconds); }

} // namespace quillon
