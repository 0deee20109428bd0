/*
 * Text helpers that work on user-perceived characters instead of bytes: trimming a repeated
 * trailing character, making a path absolute, and cutting text at a natural break that still
 * reaches a minimum token count. Each text becomes a Characters value holding its UTF-16 form, its
 * grapheme boundaries and each character's canonical decomposition. Characters are therefore
 * compared by canonical form, so precomposed and decomposed spellings match, and positions map
 * back to UTF-16 offsets. Sentence breaks come from an ICU break iterator for the default locale.
 */
#include "VentrixCore/Core/StringExtensions.h"

#include "VentrixCore/Core/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <vector>

namespace ventrix {

namespace {

// The characters of a text: their unit ranges and canonical forms.
struct Characters {
    std::u16string text;
    std::vector<std::size_t> bounds; // n + 1 offsets
    std::vector<std::u16string> canonical;

    explicit Characters(std::string_view utf8) : text(UnicodeText::utf16(utf8)) {
        bounds = UnicodeText::graphemeBoundaries(text);
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            canonical.push_back(UnicodeText::canonicalDecomposition(
                std::u16string_view(text).substr(bounds[i], bounds[i + 1] - bounds[i])));
        }
    }
    std::size_t size() const { return canonical.size(); }
    // A character is classified by its first code point only, so a letter followed by combining
    // marks is judged by the letter.
    UChar32 firstScalar(std::size_t i) const {
        UChar32 scalar = 0;
        std::size_t offset = bounds[i];
        U16_NEXT(text.data(), offset, text.size(), scalar);
        return scalar;
    }
    bool isWhitespace(std::size_t i) const { return u_isUWhiteSpace(firstScalar(i)); }
    bool isLineBreak(std::size_t i) const {
        UChar32 c = firstScalar(i);
        return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
    }
    bool isOneOf(std::size_t i, const std::vector<std::u16string> &set) const {
        for (const std::u16string &member : set) {
            if (canonical[i] == member) {
                return true;
            }
        }
        return false;
    }
    // Index of the character that starts at `offset` (an offset on a character boundary).
    std::size_t characterAt(std::size_t offset) const {
        // Linear scan for the first boundary not before offset: with bounds {0, 1, 3, 4}, offset 3
        // gives 2, and an offset past the text gives the character count.
        std::size_t i = 0;
        while (i + 1 < bounds.size() && bounds[i] < offset) {
            ++i;
        }
        return i;
    }
};

// Each listed mark is decomposed once, so it can be compared directly with the entries of
// Characters::canonical.
std::vector<std::u16string> canonicalSet(std::initializer_list<const char16_t *> members) {
    std::vector<std::u16string> set;
    for (const char16_t *member : members) {
        set.push_back(UnicodeText::canonicalDecomposition(member));
    }
    return set;
}

const std::vector<std::u16string> &sentenceTerminators() {
    static const auto set = canonicalSet({u".", u"!", u"?", u"\u2026", u"\u3002", u"\uFF01", u"\uFF1F"});
    return set;
}
const std::vector<std::u16string> &clauseMarks() {
    static const auto set = canonicalSet({u",", u";", u":", u"-", u"\u2013"});
    return set;
}
const std::vector<std::u16string> &closingMarks() {
    static const auto set =
        canonicalSet({u"\"", u"'", u"\u201D", u"\u2019", u")", u"]", u"}", u"\u00BB", u"\u300D"});
    return set;
}

// The characters [0, count) with leading and trailing white space removed, as UTF-8.
std::string trimmedPrefix(const Characters &characters, std::size_t count) {
    // Example: for the characters " Hi. " with count 5, first becomes 1 and last becomes 4, giving
    // "Hi."; a prefix that is all blanks gives an empty string.
    std::size_t first = 0;
    while (first < count && characters.isWhitespace(first)) {
        ++first;
    }
    std::size_t last = count;
    while (last > first && characters.isWhitespace(last - 1)) {
        --last;
    }
    return UnicodeText::utf8(std::u16string_view(characters.text)
                                 .substr(characters.bounds[first], characters.bounds[last] - characters.bounds[first]));
}

// Sentence ends (unit offsets) under the current locale's sentence rules.
std::vector<std::size_t> sentenceEnds(const std::u16string &text) {
    std::vector<std::size_t> ends;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createSentenceInstance(icu::Locale::getDefault(), status));
    // If ICU cannot create the iterator, the whole text counts as one sentence that ends at its
    // end.
    if (U_FAILURE(status) || !breaks) {
        ends.push_back(text.size());
        return ends;
    }
    // A read-only alias over the buffer, without a copy; the text must outlive the iterator's use
    // of it, which holds because both end inside this function.
    icu::UnicodeString alias(false, text.data(), static_cast<int32_t>(text.size()));
    breaks->setText(alias);
    breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) {
        ends.push_back(static_cast<std::size_t>(end));
    }
    return ends;
}

// Whether the last sentence (characters [start, end)) is finished: a line break among its
// trailing white space and closing marks, or a terminator as its last other character.
bool lastSentenceIsFinished(const Characters &characters, std::size_t start, std::size_t end) {
    // Example: a sentence ending in a period, a closing quote and a blank is finished; one ending
    // in a bare word is not, unless a line break follows that word.
    std::size_t i = end;
    while (i > start && (characters.isWhitespace(i - 1) || characters.isOneOf(i - 1, closingMarks()))) {
        if (characters.isLineBreak(i - 1)) {
            return true;
        }
        --i;
    }
    return i > start && characters.isOneOf(i - 1, sentenceTerminators());
}

std::string homeFolder(const std::string &user) {
    // For the current user, a non-empty HOME variable wins; otherwise, and for any named user, the
    // password database is queried, and a failed lookup gives an empty string.
    if (user.empty()) {
        if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') {
            return home;
        }
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (user.empty()) {
        getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    } else {
        getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    }
    return found != nullptr && found->pw_dir != nullptr ? std::string(found->pw_dir) : std::string();
}

} // namespace

std::string trimmingTrailing(std::string_view text, std::string_view character, int maxCount) {
    if (maxCount < 1) {
        return std::string(text);
    }
    Characters characters(text);
    const std::u16string wanted = UnicodeText::canonicalDecomposition(UnicodeText::utf16(character));
    std::size_t keep = characters.size();
    // Removes at most maxCount matching characters from the end, matched by canonical form:
    // "Hi!!!" with "!" and maxCount 2 gives "Hi!".
    for (int removed = 0; removed < maxCount && keep > 0 && characters.canonical[keep - 1] == wanted; ++removed) {
        --keep;
    }
    return UnicodeText::utf8(std::u16string_view(characters.text).substr(0, characters.bounds[keep]));
}

std::string expandingToAbsolutePath(std::string_view path) {
    // Only the tilde is expanded, by a plain home-folder lookup: the text is never handed to
    // anything that could run commands or expand variables.
    std::string expanded(path);
    // "~/x" becomes the home folder plus "/x", "~name/x" uses that user's folder, and a bare "~"
    // gives the home folder alone; when no folder is found, the text stays as written.
    if (!path.empty() && path.front() == '~') {
        std::size_t slash = path.find('/');
        std::string user(path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
        std::string home = homeFolder(user);
        if (!home.empty()) {
            expanded = home + std::string(slash == std::string_view::npos ? std::string_view() : path.substr(slash));
        }
    }
    // An absolute path is returned as is, with no normalisation; any other path is joined to the
    // current folder, or returned relative if the current folder cannot be read.
    if (!expanded.empty() && expanded.front() == '/') {
        return expanded;
    }
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    if (error) {
        return expanded;
    }
    return (current / expanded).string();
}

std::optional<std::string> prefixAtNaturalBreak(long minimumTokenCount,
                                                const std::function<std::size_t(const std::string &)> &tokenCount,
                                                std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    Characters characters(text);
    auto qualifies = [&](const std::string &candidate) {
        return static_cast<long>(tokenCount(candidate)) >= minimumTokenCount;
    };

    // 1. Sentence ends, from the last sentence to the first.
    std::vector<std::size_t> ends = sentenceEnds(characters.text);
    // Walking from the last end tries the longest prefix first. ICU also reports the end of the
    // text as a break, so the final segment is used only when lastSentenceIsFinished accepts it.
    // Example: "One. Two" has ends after "One. " and at the end; "Two" is unfinished, so "One." is
    // tried.
    for (std::size_t k = ends.size(); k-- > 0;) {
        std::size_t endCharacter = characters.characterAt(ends[k]);
        if (k + 1 == ends.size()) {
            std::size_t startCharacter = k == 0 ? 0 : characters.characterAt(ends[k - 1]);
            if (!lastSentenceIsFinished(characters, startCharacter, endCharacter)) {
                continue;
            }
        }
        std::string candidate = trimmedPrefix(characters, endCharacter);
        if (qualifies(candidate)) {
            return candidate;
        }
    }

    // 2. Clause marks followed by white space or the end, from the last.
    std::size_t n = characters.size();
    // A clause mark counts only when white space or the end of the text follows it, so "a, b"
    // offers "a," while the hyphen inside "e-mail" offers nothing.
    for (std::size_t p = n; p >= 1; --p) {
        if (characters.isOneOf(p - 1, clauseMarks()) && (p == n || characters.isWhitespace(p))) {
            std::string candidate = trimmedPrefix(characters, p);
            if (qualifies(candidate)) {
                return candidate;
            }
        }
    }

    // 3. The text before the last blank.
    std::size_t blank = characters.text.rfind(u' ');
    // The blank's UTF-16 offset is mapped to a character index, and only the trimmed prefix before
    // it is tried.
    if (blank != std::u16string::npos) {
        std::size_t blankCharacter = characters.characterAt(blank);
        std::string candidate = trimmedPrefix(characters, blankCharacter);
        if (qualifies(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace ventrix
