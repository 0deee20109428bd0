#pragma once

#include "QuillonDesk/Model/SummaryStyle.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace quillon {

/// A stored summary of a transcript; found within its document by style and language.
struct TranscriptSummary {
    SummaryStyle style = SummaryStyle::shortBrief;
    QString text;
    std::optional<int> targetWordCount;
    /// Lower-case primary language subtag; absent means the transcript's own language.
    std::optional<QString> outputLanguageCode;
    QDateTime generatedAt = QDateTime::currentDateTimeUtc();

    bool operator==(const TranscriptSummary &other) const = default;
};

} // namespace quillon
