/*
 * Maps each summary style to its stored name, from a stored name back to a style, to a default
 * word target and to the sentence shown under it in the summary sheet. summaryStyleFromRawValue
 * finds a style by comparing each entry of allSummaryStyles with rawValue, so a style missing from
 * that array can never be read back.
 */
#include "QuillonDesk/Model/SummaryStyle.h"

namespace quillon {

QString rawValue(SummaryStyle style) {
    switch (style) {
    case SummaryStyle::shortBrief: return QStringLiteral("Summary");
    case SummaryStyle::meetingMinutes: return QStringLiteral("Meeting minutes");
    case SummaryStyle::detailedBrief: return QStringLiteral("Detailed summary");
    }
    // Reached only for a value outside the three enumerators, such as one made by casting an
    // integer.
    return {};
}

std::optional<SummaryStyle> summaryStyleFromRawValue(const QString &raw) {
    for (SummaryStyle style : allSummaryStyles)
        if (rawValue(style) == raw)
            return style;
    return std::nullopt;
}

std::optional<int> defaultWordTarget(SummaryStyle style) {
    switch (style) {
    case SummaryStyle::shortBrief: return 200;
    case SummaryStyle::meetingMinutes: return std::nullopt;
    case SummaryStyle::detailedBrief: return 600;
    }
    return std::nullopt;
}

QString detailText(SummaryStyle style, std::optional<int> targetWordCount) {
    // An explicit target wins, then the style's default, then 0. For example,
    // detailText(shortBrief) says 200 words and detailText(detailedBrief, 450) says 450. Meeting
    // minutes falls through to 0, but its sentence never uses the number.
    const int words = targetWordCount.value_or(defaultWordTarget(style).value_or(0));
    switch (style) {
    case SummaryStyle::shortBrief:
        return QStringLiteral("A focused summary of approximately %1 words.").arg(words);
    case SummaryStyle::meetingMinutes:
        return QStringLiteral("Topics, discussion, decisions, actions, and open questions.");
    case SummaryStyle::detailedBrief:
        return QStringLiteral("A nuanced summary of approximately %1 words.").arg(words);
    }
    return {};
}

} // namespace quillon
