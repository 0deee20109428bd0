/*
 * Turns match ranges into string pieces. Literal or regular-expression matches feed splitAt, which
 * keeps the text between matches and optionally the matches themselves. splitWithSeparatorMode
 * starts a new piece at each match, and splitOnCaptureRegex keeps one group per match. Every piece
 * is a copy, so the results do not depend on the input's lifetime.
 */
#include "VentrixCore/Tokenizers/TextSplitting.h"

namespace ventrix {

std::vector<TextSplitting::Range> TextSplitting::literalMatchRanges(std::string_view text, std::string_view literal) {
    std::vector<Range> ranges;
    if (literal.empty()) return ranges;
    // Searching resumes after each occurrence, so "aa" in "aaa" is found only at [0,2].
    for (std::size_t at = text.find(literal); at != std::string_view::npos; at = text.find(literal, at + literal.size()))
        ranges.push_back({at, at + literal.size()});
    return ranges;
}

// Matches starting before the end of the previous one are skipped, and empty matches give no
// separator piece. Example: "a,b" with [1,2] gives "a", ",", "b", or "a", "b" without separators.
std::vector<std::string> TextSplitting::splitAt(std::string_view text, const std::vector<Range> &matches,
                                                bool includeSeparators) {
    std::vector<std::string> pieces;
    std::size_t position = 0;
    for (const Range &match : matches) {
        if (match.begin < position) continue;
        if (match.begin > position) pieces.emplace_back(text.substr(position, match.begin - position));
        if (includeSeparators && match.end > match.begin) pieces.emplace_back(text.substr(match.begin, match.length()));
        position = match.end;
    }
    if (position < text.size()) pieces.emplace_back(text.substr(position));
    return pieces;
}

std::vector<std::string> TextSplitting::splitOnPattern(std::string_view text, const RegularExpression &pattern,
                                                       bool includeSeparators) {
    return splitAt(text, pattern.allMatches(text), includeSeparators);
}

std::vector<std::string> TextSplitting::splitOnLiteral(std::string_view text, std::string_view literal,
                                                       bool includeSeparators) {
    return splitAt(text, literalMatchRanges(text, literal), includeSeparators);
}

// Example: "a-b-c" with matches at 1 and 3 gives "a", "-b", "-c". A match at 0 is skipped, so "-a"
// stays one piece.
std::vector<std::string> TextSplitting::splitWithSeparatorMode(std::string_view text,
                                                               const std::vector<Range> &matches) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    std::size_t pieceStart = 0;
    for (const Range &match : matches) {
        if (match.begin == 0 || match.begin <= pieceStart) continue;
        pieces.emplace_back(text.substr(pieceStart, match.begin - pieceStart));
        pieceStart = match.begin;
    }
    if (pieceStart < text.size()) pieces.emplace_back(text.substr(pieceStart));
    return pieces;
}

// An empty text without matches still yields one empty piece. Example: "(-)x" on "a-xb" gives "a",
// "-", "b": the kept group is emitted even if empty, and the rest of the match is dropped.
std::vector<std::string> TextSplitting::splitOnCaptureRegex(std::string_view text, const RegularExpression &pattern) {
    auto matches = pattern.allCaptureMatches(text);
    std::vector<std::string> pieces;
    if (matches.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t position = 0;
    for (const auto &match : matches) {
        if (match.whole.begin < position) continue;
        if (match.whole.begin > position) pieces.emplace_back(text.substr(position, match.whole.begin - position));
        pieces.emplace_back(text.substr(match.kept.begin, match.kept.length()));
        position = match.whole.end;
    }
    if (position < text.size()) pieces.emplace_back(text.substr(position));
    return pieces;
}

} // namespace ventrix
