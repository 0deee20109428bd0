#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quillon {

/// The kinds of summary the user can ask for, in the order pickers show them.
enum class SummaryStyle { shortBrief, meetingMinutes, detailedBrief };

inline constexpr std::array<SummaryStyle, 3> allSummaryStyles{SummaryStyle::shortBrief, SummaryStyle::meetingMinutes,
                                                              SummaryStyle::detailedBrief};

QString rawValue(SummaryStyle style);
std::optional<SummaryStyle> summaryStyleFromRawValue(const QString &raw);
/// The length in words a style aims at when the user gives none (none for meeting minutes).
std::optional<int> defaultWordTarget(SummaryStyle style);
/// The sentence shown under a style in the summary sheet.
QString detailText(SummaryStyle style, std::optional<int> targetWordCount = std::nullopt);

} // namespace quillon
