/*
 * Splits text into words in two passes. tokenize cuts at spaces and tabs, after removing
 * diacritics from the whole text when lower-casing is on. splitOnPunctuation then keeps the five
 * bracketed special tokens whole, lower-cases each other word, and makes every punctuation
 * character a word of its own.
 */
#include "VentrixCore/Tokenizers/BasicTokenizer.h"

#include "VentrixCore/Tokenizers/Utf8Text.h"

#include <algorithm>

namespace ventrix {

BasicTokenizer::BasicTokenizer(bool doLowerCase)
    : doLowerCase_(doLowerCase), neverSplit_{"[UNK]", "[SEP]", "[PAD]", "[CLS]", "[MASK]"} {}

bool BasicTokenizer::isPunctuation(char32_t c) {
    // These four ranges cover every printable ASCII character that is neither a letter nor a
    // digit.
    if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E))
        return true;
    return Utf8Text::isPunctuation(c);
}

void BasicTokenizer::tokenize(std::string_view text, std::vector<std::string> &words) const {
    std::string folded = doLowerCase_ ? Utf8Text::removingDiacritics(text) : std::string(text);
    std::string_view rest(folded);
    std::size_t wordStart = 0;
    for (std::size_t offset = 0; offset < rest.size();) {
        std::size_t start = offset;
        char32_t c = Utf8Text::decode(rest, offset);
        // decode has already moved `offset` past the character.
        if (!Utf8Text::isSpaceOrTab(c)) continue;
        // A run of blanks yields no empty words, because start equals wordStart.
        if (start > wordStart) splitOnPunctuation(rest.substr(wordStart, start - wordStart), words);
        wordStart = offset;
    }
    // The last word has no blank after it.
    if (wordStart < rest.size()) splitOnPunctuation(rest.substr(wordStart), words);
}

std::vector<std::string> BasicTokenizer::tokenize(std::string_view text) const {
    std::vector<std::string> words;
    tokenize(text, words);
    return words;
}

void BasicTokenizer::splitOnPunctuation(std::string_view word, std::vector<std::string> &words) const {
    // Exact match, checked before lower-casing.
    if (std::find(neverSplit_.begin(), neverSplit_.end(), word) != neverSplit_.end()) {
        words.emplace_back(word);
        return;
    }
    std::string text = doLowerCase_ ? Utf8Text::lowercased(word) : std::string(word);
    thread_local std::vector<std::size_t> boundaries;
    Utf8Text::scalarBoundaries(text, boundaries);
    std::string current;
    // "hello," gives "hello" and ","; "a.b" gives "a", "." and "b".
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        std::string_view character(text.data() + boundaries[i], boundaries[i + 1] - boundaries[i]);
        if (!isPunctuation(Utf8Text::firstScalar(character))) {
            current += character;
            continue;
        }
        if (!current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
        words.emplace_back(character);
    }
    if (!current.empty()) words.push_back(std::move(current));
}

} // namespace ventrix
