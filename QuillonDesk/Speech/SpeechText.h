#pragma once

#include <QString>

#include <cstddef>
#include <vector>

namespace quillon {

/// A text seen as user-perceived characters (extended grapheme clusters), with the character
/// classes the speech chunking cuts by. Positions and counts are in characters.
class SpeechText {
public:
    explicit SpeechText(QString text);

    const QString &text() const { return text_; }
    std::size_t count() const { return boundaries_.size() - 1; }
    /// Characters [from, to) as a string.
    QString slice(std::size_t from, std::size_t to) const;

    /// Equal, by canonical equivalence, to one of . ! ? ; : or a line feed (so CR LF is not).
    bool isBreak(std::size_t index) const;
    /// Its first scalar has the White_Space property (so CR LF is).
    bool isWhiteSpace(std::size_t index) const;

    /// Removes the white space and newlines (Zs, Zl, Zp, U+0009…U+000D, U+0085) at both ends.
    static QString trimmed(const QString &text);
    /// A form in which canonically equivalent texts are equal (their canonical decomposition).
    static QString canonicalKey(const QString &text);
    /// The number of characters of `text`.
    static std::size_t characterCount(const QString &text);

private:
    QString text_;
    std::vector<std::size_t> boundaries_;
};

} // namespace quillon
