#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace quillon {

/// One proposed correction of one transcript segment; identified by `segmentID`.
struct ProofreadingSuggestion {
    QUuid segmentID;
    QString timestamp; ///< the segment's start as "mm:ss" (minutes are not folded into hours)
    std::optional<QString> speaker;
    QString originalText;  ///< the segment's text, trimmed
    QString correctedText; ///< the model's text, trimmed; never empty, never equal to originalText

    bool operator==(const ProofreadingSuggestion &) const = default;
};

} // namespace quillon
