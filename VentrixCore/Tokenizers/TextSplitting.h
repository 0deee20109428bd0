#pragma once

#include "VentrixCore/Tokenizers/RegularExpression.h"

#include <string>
#include <string_view>
#include <vector>

namespace ventrix {

/// The ways the tokenizers cut a text at the matches of a pattern (a regular expression or a
/// literal text). Pieces are copies of the text between and at the matches.
class TextSplitting {
public:
    using Range = RegularExpression::Range;

    /// Every occurrence of `literal`, left to right, not overlapping. An empty literal has none.
    static std::vector<Range> literalMatchRanges(std::string_view text, std::string_view literal);

    /// Pieces between the matches, each non-empty; the matches themselves too when
    /// `includeSeparators`.
    static std::vector<std::string> splitOnPattern(std::string_view text, const RegularExpression &pattern,
                                                   bool includeSeparators);
    static std::vector<std::string> splitOnLiteral(std::string_view text, std::string_view literal,
                                                   bool includeSeparators);

    /// Cuts in front of every match except one at the very start: each piece runs from one
    /// separator to the next; text before the first separator is a piece of its own.
    static std::vector<std::string> splitWithSeparatorMode(std::string_view text, const std::vector<Range> &matches);

    /// Splits at the matches of a pattern whose groups mark what to keep: the text between matches
    /// and, of each match, its highest-numbered group that took part (the whole match when none).
    static std::vector<std::string> splitOnCaptureRegex(std::string_view text, const RegularExpression &pattern);

private:
    static std::vector<std::string> splitAt(std::string_view text, const std::vector<Range> &matches,
                                            bool includeSeparators);
};

} // namespace ventrix
