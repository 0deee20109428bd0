#pragma once

#include "VentrixCore/Tokenizers/RegularExpression.h"

#include <string>
#include <string_view>
#include <vector>

namespace ventrix {

/// One of the pre-tokenizers' own splitting patterns, matched by a hand-written scanner instead of
/// the regular-expression engine. The matches are those the engine finds for `source()` (its
/// classes \s, \d, \p{L}, \p{N} and \p{P} as the engine defines them), found in one pass over the
/// text with no time or memory limit: the patterns are ours, so a long text is never refused, and
/// a run of a million blanks is one match like any other.
class BuiltInPattern {
public:
    using Range = RegularExpression::Range;

    enum class Kind {
        byteLevel,    ///< contractions, letter runs, number runs and other runs with one optional
                      ///< leading blank, and white space kept apart from the word after it
        punctuation,  ///< runs without punctuation and runs of punctuation
        digitRuns,    ///< runs without digits and runs of digits
        singleDigits, ///< runs without digits and single digits
        nonSpaceRuns, ///< runs without white space; white space is dropped
        bertWords,    ///< runs without white space or punctuation, and single punctuation marks
    };

    explicit BuiltInPattern(Kind kind) : kind_(kind) {}

    Kind kind() const { return kind_; }
    /// The pattern in the regular-expression syntax, whose matches the scanner gives.
    const std::string &source() const;

    /// The successive matches of the pattern in `text`, as byte ranges.
    void matchRanges(std::string_view text, std::vector<Range> &ranges) const;
    std::vector<Range> matchRanges(std::string_view text) const;

private:
    Kind kind_;
};

} // namespace ventrix
