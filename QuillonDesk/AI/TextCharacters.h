#pragma once

#include <QString>

namespace quillon {

/// Counts text the way a reader does: in user-perceived characters (extended grapheme
/// clusters), so that an accented letter or an emoji sequence is one character whatever its code
/// units. Request sizes and batch costs are measured this way.
class TextCharacters {
  public:
    static int count(const QString &text);
    /// The last `count` characters of the text (all of it when it is shorter).
    static QString last(const QString &text, int count);
};

} // namespace quillon
