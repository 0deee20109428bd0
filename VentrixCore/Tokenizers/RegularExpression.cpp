/*
 * Runs ICU regular expressions directly over UTF-8 text and reports byte ranges. Each operation
 * builds a Budget from the text length, opens a UText over the caller's bytes, and gets a matcher
 * from limitedMatcher, which installs the budget's stack limit and time callback when the pattern
 * is limited. checkStatus then turns any engine failure or overrun into
 * TokenizerError::patternTimedOut. matchRanges restarts the search region after each match, while
 * allMatches and allCaptureMatches run one continuous scan, and replaceAll works on a UTF-16 copy
 * instead. The Budget must outlive its matcher, since the matcher keeps a pointer to it.
 */
#include "VentrixCore/Tokenizers/RegularExpression.h"

#include "VentrixCore/Tokenizers/TokenizerError.h"
#include "VentrixCore/Tokenizers/Utf8Text.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace ventrix {

// The header only forward-declares this, so the ICU pattern type stays inside this file; `limited`
// decides whether each operation gets a budget.
struct RegularExpression::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
    bool limited = true;
};

namespace {

struct UTextCloser {
    void operator()(UText *t) const { utext_close(t); }
};
using UTextPointer = std::unique_ptr<UText, UTextCloser>;

// The UText reads the bytes in place, so `text` must stay alive as long as the returned UText and
// any matcher reset onto it.
UTextPointer openUTF8(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    // A null data pointer is not accepted even for an empty text.
    static const char empty = 0;
    UText *t = utext_openUTF8(nullptr, text.empty() ? &empty : text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error("Cannot read text for pattern matching.");
    return UTextPointer(t);
}

/// The time and backtracking memory one operation over a text may take; none for a trusted pattern.
struct Budget {
    bool limited;
    std::chrono::steady_clock::time_point deadline;
    int32_t stackLimitBytes = 0;
    mutable unsigned checks = 0;

    // Example: a 2 MiB text gets 0.5 + 10 × 2 = 20.5 seconds and 8 MiB + 64 × 2,097,152 =
    // 142,606,336 bytes of stack. The stack figure is capped at the int32 maximum, which texts
    // above about 33.4 million bytes reach.
    Budget(std::size_t textBytes, bool limited) : limited(limited) {
        if (!limited) return;
        double seconds = RegularExpression::budgetBaseSeconds +
                         RegularExpression::budgetSecondsPerMiB * static_cast<double>(textBytes) / (1024.0 * 1024.0);
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        long long stack = RegularExpression::stackBaseBytes +
                          RegularExpression::stackBytesPerTextByte * static_cast<long long>(textBytes);
        stackLimitBytes = static_cast<int32_t>(std::min<long long>(stack, std::numeric_limits<int32_t>::max()));
    }

    // Reads the clock on each call; an unlimited budget never overruns.
    bool overrun() const { return limited && std::chrono::steady_clock::now() >= deadline; }

    // The engine calls this now and then during a long search; false stops the search.
    static UBool stillInTime(const void *context, int32_t) { return !static_cast<const Budget *>(context)->overrun(); }
};

// Unlimited budgets leave the engine's defaults. The callback keeps a pointer to `budget`, so
// callers declare the Budget before the matcher, and the matcher is then destroyed first.
void applyLimits(icu::RegexMatcher &matcher, const Budget &budget) {
    if (!budget.limited) return;
    UErrorCode status = U_ZERO_ERROR;
    matcher.setStackLimit(budget.stackLimitBytes, status);
    matcher.setMatchCallback(&Budget::stillInTime, &budget, status);
}

/// A matcher with the budget's limits applied, reading `input`.
std::unique_ptr<icu::RegexMatcher> limitedMatcher(const icu::RegexPattern &pattern, UText *input,
                                                  const Budget &budget) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    if (U_FAILURE(status) || !matcher) throw std::runtime_error("Cannot create a pattern matcher.");
    applyLimits(*matcher, budget);
    // The matcher reads the UText from here on, so `input` must outlive it.
    matcher->reset(input);
    return matcher;
}

// The counter is shared by all checks of one operation; because its low six bits wrap to zero on
// every 64th successful call, the clock is compared with the deadline only on that call.
void checkStatus(UErrorCode status, const std::string &pattern, const Budget &budget) {
    if (U_SUCCESS(status)) {
        // Many short searches can together run past the budget without the engine's callback
        // ever being asked; the clock is read every so often between searches too.
        if ((++budget.checks & 63u) == 0 && budget.overrun()) throw TokenizerError::patternTimedOut(pattern);
        return;
    }
    // Time-outs, the backtracking limit, a stop by the budget, or an engine failure: all mean the
    // pattern cannot be run on this text.
    throw TokenizerError::patternTimedOut(pattern);
}

} // namespace

RegularExpression::RegularExpression(std::string pattern, std::unique_ptr<Compiled> compiled)
    : pattern_(std::move(pattern)), compiled_(std::move(compiled)) {}

RegularExpression::~RegularExpression() = default;

std::shared_ptr<const RegularExpression> RegularExpression::compile(const std::string &pattern) {
    return compile(pattern, true);
}

std::shared_ptr<const RegularExpression> RegularExpression::compileTrusted(const std::string &pattern) {
    return compile(pattern, false);
}

// The UTF-8 pattern is converted to UTF-16 and compiled with no flags. A syntax error returns null
// rather than throwing, and the parse-error details are not kept.
std::shared_ptr<const RegularExpression> RegularExpression::compile(const std::string &pattern, bool limited) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(pattern);
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, 0, parseError, status));
    if (U_FAILURE(status) || !compiled) return nullptr;
    auto holder = std::make_unique<Compiled>();
    holder->pattern = std::move(compiled);
    holder->limited = limited;
    return std::shared_ptr<const RegularExpression>(new RegularExpression(pattern, std::move(holder)));
}

// Clears `ranges` first, so a reused vector holds only this text's matches. An empty text yields
// none, even for a pattern that can match empty.
void RegularExpression::matchRanges(std::string_view text, std::vector<Range> &ranges) const {
    ranges.clear();
    if (text.empty()) return;
    Budget budget(text.size(), compiled_->limited);
    UTextPointer input = openUTF8(text);
    auto matcher = limitedMatcher(*compiled_->pattern, input.get(), budget);
    UErrorCode status = U_ZERO_ERROR;
    std::size_t position = 0;
    // Example: "^a" on "aa" matches at 0 and again at 1, because each new region makes its start
    // an anchor point.
    while (position < text.size()) {
        // The rest of the text is the whole search range, as a search confined to it would see.
        matcher->region(static_cast<int64_t>(position), static_cast<int64_t>(text.size()), status);
        if (!matcher->find(status)) {
            checkStatus(status, pattern_, budget);
            break;
        }
        checkStatus(status, pattern_, budget);
        auto begin = static_cast<std::size_t>(matcher->start64(status));
        auto end = static_cast<std::size_t>(matcher->end64(status));
        checkStatus(status, pattern_, budget);
        ranges.push_back({begin, end});
        // Example: "x*" on "ab" gives [0,0] and then [1,1]. Each empty match moves the start to
        // the next grapheme boundary, one byte on for plain letters, and no search starts at the
        // text's end.
        position = end > begin ? end : Utf8Text::nextGraphemeBoundary(text, begin);
    }
}

std::vector<RegularExpression::Range> RegularExpression::matchRanges(std::string_view text) const {
    std::vector<Range> ranges;
    matchRanges(text, ranges);
    return ranges;
}

// One find loop over the whole text, so anchors see only the real text start and the engine itself
// steps past empty matches. The check after the loop catches a failure that ended it.
std::vector<RegularExpression::Range> RegularExpression::allMatches(std::string_view text) const {
    std::vector<Range> ranges;
    Budget budget(text.size(), compiled_->limited);
    UTextPointer input = openUTF8(text);
    auto matcher = limitedMatcher(*compiled_->pattern, input.get(), budget);
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status)) {
        checkStatus(status, pattern_, budget);
        ranges.push_back({static_cast<std::size_t>(matcher->start64(status)),
                          static_cast<std::size_t>(matcher->end64(status))});
    }
    checkStatus(status, pattern_, budget);
    return ranges;
}

// Example: "(a)(b)" on "ab" keeps [1,2] from group 2; "(a)|(b)" on "b" keeps group 2's [0,1]; a
// pattern without groups keeps the whole match.
std::vector<RegularExpression::CaptureMatch> RegularExpression::allCaptureMatches(std::string_view text) const {
    std::vector<CaptureMatch> matches;
    Budget budget(text.size(), compiled_->limited);
    UTextPointer input = openUTF8(text);
    auto matcher = limitedMatcher(*compiled_->pattern, input.get(), budget);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t groups = matcher->groupCount();
    while (matcher->find(status)) {
        checkStatus(status, pattern_, budget);
        CaptureMatch match;
        match.whole = {static_cast<std::size_t>(matcher->start64(status)),
                       static_cast<std::size_t>(matcher->end64(status))};
        match.kept = match.whole;
        for (int32_t g = groups; g >= 1; --g) {
            int64_t begin = matcher->start64(g, status);
            if (begin < 0) continue; // the group did not take part
            match.kept = {static_cast<std::size_t>(begin), static_cast<std::size_t>(matcher->end64(g, status))};
            break;
        }
        checkStatus(status, pattern_, budget);
        matches.push_back(match);
    }
    checkStatus(status, pattern_, budget);
    return matches;
}

// Works on UTF-16 copies of the text and template instead of a UText; the result is converted back
// to UTF-8 at the end. checkStatus is reached only once here, so only the engine's callback and
// stack limit enforce the budget.
std::string RegularExpression::replaceAll(std::string_view text, std::string_view replacementTemplate) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString replacement = icu::UnicodeString::fromUTF8(
        icu::StringPiece(replacementTemplate.data(), static_cast<int32_t>(replacementTemplate.size())));
    Budget budget(text.size(), compiled_->limited);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) throw std::runtime_error("Cannot create a pattern matcher.");
    applyLimits(*matcher, budget);
    icu::UnicodeString result = matcher->replaceAll(replacement, status);
    if (status == U_REGEX_INVALID_CAPTURE_GROUP_NAME || status == U_INDEX_OUTOFBOUNDS_ERROR ||
        status == U_REGEX_INVALID_STATE) {
        // A template naming a group the pattern lacks: keep the text as it was rather than fail.
        return std::string(text);
    }
    checkStatus(status, pattern_, budget);
    std::string out;
    result.toUTF8String(out);
    return out;
}

// Example: "a.b" becomes "a\.b". Reserving twice the length covers the case where every byte is
// escaped. Bytes are handled one at a time; all listed metacharacters are ASCII, so multi-byte
// UTF-8 characters pass through unchanged.
std::string escapedRegularExpressionLiteral(std::string_view text) {
    static constexpr std::string_view metacharacters = "\\^$.|?*+()[]{}-/#&~:<>=!,\"'` ";
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        if (metacharacters.find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

} // namespace ventrix
