/*
 * Builds a trie of the distinct token texts, per-text groups of token indices in order of
 * preference, and a 256-entry first-byte filter, then scans the text left to right. find skips
 * bytes that cannot start a match. It hands runs of white space to findInWhiteSpace when white
 * space matters, and elsewhere asks preferredAt for the lowest-index token starting there.
 * complete turns the chosen token into a Match, and split calls find repeatedly to cut the text.
 */
#include "VentrixCore/Tokenizers/AddedTokenMatcher.h"

#include "VentrixCore/Tokenizers/Utf8Text.h"

#include <unordered_map>

namespace ventrix {

namespace {

bool isWhiteSpaceAt(std::string_view text, std::size_t offset, std::size_t &next) {
    next = offset;
    // Decodes one UTF-8 character at `offset` and sets `next` past it. Callers keep `offset` below
    // the text size.
    return Utf8Text::isWhiteSpace(Utf8Text::decode(text, next));
}

std::size_t whiteSpaceEnd(std::string_view text, std::size_t offset) {
    std::size_t next;
    while (offset < text.size() && isWhiteSpaceAt(text, offset, next)) offset = next;
    return offset;
}

} // namespace

AddedTokenMatcher::AddedTokenMatcher(std::vector<Token> tokens) : tokens_(std::move(tokens)) {
    std::unordered_map<std::string, int32_t> groupOfText;
    for (int index = 0; index < static_cast<int>(tokens_.size()); ++index) {
        const Token &token = tokens_[static_cast<std::size_t>(index)];
        // An empty text would match everywhere and cut the text into nothing but empty sections.
        if (token.content.empty()) continue;
        // Equal texts share one group and one trie entry: tokens "<a>", "<b>", "<a>" give groups
        // [0, 2] and [1].
        auto [group, added] = groupOfText.try_emplace(token.content, static_cast<int32_t>(groups_.size()));
        if (added) {
            groups_.emplace_back();
            trie_.insert(token.content, group->second);
        }
        // Indices are appended in increasing order, so each group stays sorted and preferredAt can
        // stop at its first acceptable index.
        groups_[static_cast<std::size_t>(group->second)].push_back(index);
        worthALook_[static_cast<unsigned char>(token.content.front())] = true;
        anyLstrip_ = anyLstrip_ || token.lstrip;
        std::size_t next;
        if (isWhiteSpaceAt(token.content, 0, next)) textStartsWithSpace_ = true;
    }
    if (anyLstrip_ || textStartsWithSpace_) {
        // Every white-space character lies below U+3001; mark the bytes they begin with.
        for (char32_t c = 0; c <= 0x3000; ++c) {
            if (!Utf8Text::isWhiteSpace(c)) continue;
            std::string encoded;
            Utf8Text::append(encoded, c);
            // The filter is tested on the byte at a position, so only the lead byte of each
            // encoding is marked.
            worthALook_[static_cast<unsigned char>(encoded.front())] = true;
        }
    }
}

int AddedTokenMatcher::preferredAt(std::string_view text, std::size_t position, Which which, int better) const {
    int best = better;
    trie_.commonPrefixSearch(
        text, position, [](std::size_t) { return true; },
        [&](std::size_t, int32_t group) {
            for (int index : groups_[static_cast<std::size_t>(group)]) {
                // Later indices in the sorted group can only be worse than the current best.
                if (best != none && index >= best) break;
                bool lstrip = tokens_[static_cast<std::size_t>(index)].lstrip;
                if ((which == Which::lstripOnly && !lstrip) || (which == Which::plainOnly && lstrip)) continue;
                best = index;
                break;
            }
        });
    return best;
}

void AddedTokenMatcher::complete(std::string_view text, std::size_t begin, std::size_t tokenBegin, int index,
                                 Match &match) const {
    const Token &token = tokens_[static_cast<std::size_t>(index)];
    match.begin = begin;
    match.tokenBegin = tokenBegin;
    match.tokenEnd = tokenBegin + token.content.size();
    match.end = token.rstrip ? whiteSpaceEnd(text, match.tokenEnd) : match.tokenEnd;
}

bool AddedTokenMatcher::findInWhiteSpace(std::string_view text, std::size_t position, std::size_t runEnd,
                                         Match &match) const {
    std::size_t from = position;
    if (anyLstrip_) {
        // A token with "lstrip" matches here when its text starts anywhere up to the end of the
        // run, the blanks before it going with it; for one token the latest start counts (the
        // blanks are taken greedily), between tokens the order of preference.
        int best = none;
        std::size_t bestStart = runEnd;
        // Example: in "a  <x>" with "<x>" having lstrip, the token found at 3 takes the whole run,
        // so the match begins at 1.
        if (runEnd < text.size()) best = preferredAt(text, runEnd, Which::lstripOnly, none);
        if (textStartsWithSpace_) {
            // Character starts are collected because one white-space character may span several
            // bytes.
            std::vector<std::size_t> starts;
            for (std::size_t at = position, next; at < runEnd; at = next) {
                starts.push_back(at);
                isWhiteSpaceAt(text, at, next);
            }
            for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
                int found = preferredAt(text, *start, Which::lstripOnly, best);
                // Only a strictly lower index replaces the best, so for the same token the later
                // start, visited first, is kept.
                if (found != best) {
                    best = found;
                    bestStart = *start;
                }
            }
            // A token without lstrip takes no blanks, so only one starting at the run's own start
            // competes with lstrip matches, which all begin there.
            int plain = preferredAt(text, position, Which::plainOnly, best);
            if (plain != best) {
                best = plain;
                bestStart = position;
            }
        }
        if (best != none) {
            complete(text, position, bestStart, best, match);
            return true;
        }
        // Nothing with "lstrip" matches later in this run either: its latest start would have
        // matched here already.
        isWhiteSpaceAt(text, position, from);
    }
    // Unless some token text starts with white space, no other token can begin inside the run.
    if (!textStartsWithSpace_) return false;
    for (std::size_t at = from, next; at < runEnd; at = next) {
        int found = preferredAt(text, at, Which::plainOnly, none);
        if (found != none) {
            complete(text, at, at, found, match);
            return true;
        }
        isWhiteSpaceAt(text, at, next);
    }
    return false;
}

bool AddedTokenMatcher::find(std::string_view text, std::size_t from, Match &match) const {
    const bool whiteSpaceMatters = anyLstrip_ || textStartsWithSpace_;
    for (std::size_t position = from; position < text.size();) {
        if (!worthALook_[static_cast<unsigned char>(text[position])]) {
            ++position;
            continue;
        }
        std::size_t next;
        if (whiteSpaceMatters && isWhiteSpaceAt(text, position, next)) {
            std::size_t runEnd = whiteSpaceEnd(text, next);
            if (findInWhiteSpace(text, position, runEnd, match)) return true;
            // When the run yields nothing, scanning resumes at its end, where a token not starting
            // with white space may still begin.
            position = runEnd;
            continue;
        }
        int found = preferredAt(text, position, Which::any, none);
        if (found != none) {
            complete(text, position, position, found, match);
            return true;
        }
        ++position;
    }
    return false;
}

std::vector<std::string> AddedTokenMatcher::split(std::string_view text) const {
    std::vector<std::string> sections;
    std::size_t position = 0;
    Match match;
    while (find(text, position, match)) {
        if (match.begin > position) sections.emplace_back(text.substr(position, match.begin - position));
        sections.emplace_back(text.substr(match.tokenBegin, match.tokenEnd - match.tokenBegin));
        // Blanks taken by lstrip or rstrip fall into no section. Progress is certain because
        // tokens with empty texts never match.
        position = match.end;
    }
    // An empty text gives one empty section.
    if (position < text.size() || sections.empty()) sections.emplace_back(text.substr(position));
    return sections;
}

} // namespace ventrix
