#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ventrix {

/// A compiled ICU regular expression run on UTF-8 text. Match positions are byte offsets of the
/// UTF-8 text (the engine reads the UTF-8 directly, so no index mapping is involved).
///
/// Patterns read from downloaded tokenizer files run under limits that grow with the text: every
/// operation over a text has a time budget and a backtracking-memory allowance in proportion to
/// its length, so work that grows with the text (a long run of blanks, a long stretch without a
/// match) always fits, while a pattern that backtracks without end fails with
/// TokenizerError::patternTimedOut instead of hanging the application. The system's own patterns
/// are compiled as trusted and run without limits.
class RegularExpression {
public:
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t length() const { return end - begin; }
    };
    /// One match with the range of the capture group that split-on-capture keeps.
    struct CaptureMatch {
        Range whole;
        Range kept; ///< the highest-numbered group that took part, or the whole match
    };

    /// Compiles a pattern of a tokenizer file (ICU syntax, no options), to run under the limits.
    /// Empty result when it does not compile.
    static std::shared_ptr<const RegularExpression> compile(const std::string &pattern);
    /// Compiles one of the system's own patterns, which runs without limits.
    static std::shared_ptr<const RegularExpression> compileTrusted(const std::string &pattern);
    ~RegularExpression();

    const std::string &pattern() const { return pattern_; }

    /// Successive matches, each searched for in the rest of the text after the previous one (the
    /// rest is the whole search range: anchors hold at its start). After an empty match the search
    /// resumes one character after it.
    void matchRanges(std::string_view text, std::vector<Range> &ranges) const;
    std::vector<Range> matchRanges(std::string_view text) const;

    /// All matches of one scan over the whole text.
    std::vector<Range> allMatches(std::string_view text) const;
    std::vector<CaptureMatch> allCaptureMatches(std::string_view text) const;

    /// Every match replaced by `replacementTemplate` ("$1" inserts group 1; a backslash escapes).
    std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;

    /// The backtracking memory one operation over a text may use: a base plus an allowance per
    /// byte of text (the engine keeps a few machine words per character of a run it may have to
    /// give back, such as a run of blanks before a look-ahead).
    static constexpr long long stackBaseBytes = 8 * 1024 * 1024;
    static constexpr long long stackBytesPerTextByte = 64;
    /// Total time of one operation over a text: a base plus an allowance per MiB of text (real
    /// patterns need a few hundredths of a second per MiB).
    static constexpr double budgetBaseSeconds = 0.5;
    static constexpr double budgetSecondsPerMiB = 10.0;

    RegularExpression(const RegularExpression &) = delete;
    RegularExpression &operator=(const RegularExpression &) = delete;

private:
    struct Compiled;
    RegularExpression(std::string pattern, std::unique_ptr<Compiled> compiled);
    static std::shared_ptr<const RegularExpression> compile(const std::string &pattern, bool limited);
    std::string pattern_;
    std::unique_ptr<Compiled> compiled_;
};

/// Escapes every metacharacter of the regular-expression syntax so that the text matches itself.
std::string escapedRegularExpressionLiteral(std::string_view text);

} // namespace ventrix
