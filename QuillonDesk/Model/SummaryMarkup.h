#pragma once

#include <QString>

namespace quillon {

/// The light markup of summaries. Language models sometimes answer in LaTeX; its common
/// sectioning, emphasis, list and math commands are rewritten into the markup or into Unicode.
struct SummaryMarkup {
    static QString normalizeLaTeX(const QString &text);
    /// Trims spaces, tabs and other space separators (not line breaks) from both ends.
    static QString trimHorizontal(const QString &text);
};

} // namespace quillon
