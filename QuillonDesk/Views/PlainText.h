#pragma once

#include <QString>

namespace quillon {

/// Text from data (titles, speaker names, segment text, error messages) shown as it is written:
/// never interpreted as markup.
struct PlainText {
    /// A tooltip that shows `text` literally: Qt guesses whether a tooltip is markup, so the text
    /// is escaped and marked as markup explicitly.
    static QString toolTip(const QString &text);
    /// The text on one line: each line or paragraph break becomes a blank.
    static QString singleLine(QString text);
};

} // namespace quillon
