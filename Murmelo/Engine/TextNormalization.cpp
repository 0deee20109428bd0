/*
 * Two text helpers for comparing words: an ICU-built form that is lower-cased and free of
 * punctuation, and the stripping of special-token brackets.
 */
#include "Murmelo/Engine/TextNormalization.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace murmelo {

std::string normalized(std::string_view text) {
    icu::UnicodeString lower = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps lower-casing the same whatever the process locale is.
    lower.toLower(icu::Locale::getRoot());
    icu::UnicodeString kept;
    bool lastWasBlank = false;
    for (int32_t i = 0; i < lower.length();) {
        UChar32 c = lower.char32At(i);
        i += U16_LENGTH(c);
        // Hyphens separate words, so they become blanks before punctuation goes.
        if (c == '-') c = ' ';
        else if (u_ispunct(c)) continue;
        // Only the ASCII blank is collapsed. Skipped punctuation leaves lastWasBlank as it was, so
        // "a , b" gives "a b".
        if (c == ' ') {
            if (lastWasBlank) continue;
            lastWasBlank = true;
        } else {
            lastWasBlank = false;
        }
        kept.append(c);
    }
    int32_t start = 0;
    int32_t end = kept.length();
    while (start < end && u_isUWhiteSpace(kept.char32At(start))) start += U16_LENGTH(kept.char32At(start));
    while (end > start && u_isUWhiteSpace(kept.char32At(end - 1))) end = kept.moveIndex32(end, -1);
    std::string out;
    kept.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

std::string trimmingSpecialTokenCharacters(std::string_view text) {
    constexpr std::string_view brackets = "<|>";
    const auto first = text.find_first_not_of(brackets);
    // Text made only of brackets, such as "<||>", gives an empty string. Inner brackets stay, so
    // "<|a|b|>" gives "a|b".
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(brackets);
    return std::string(text.substr(first, last - first + 1));
}

} // namespace murmelo
