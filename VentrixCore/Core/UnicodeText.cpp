/*
 * Wraps ICU calls for UTF-8/UTF-16 conversion, grapheme segmentation, lower-casing and NFD.
 * Conversions size their output buffer from a worst case up front, then trim it to the length ICU
 * reports, putting U+FFFD in place of invalid sequences. When ICU fails, conversions give empty
 * text, while lower-casing and decomposition give back the input unchanged. Grapheme work reuses
 * one character break iterator per thread.
 */
#include "VentrixCore/Core/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <memory>
#include <stdexcept>

namespace ventrix::UnicodeText {

namespace {

constexpr UChar32 replacementCharacter = 0xFFFD;

// Creating a break iterator loads rule data; each thread keeps one and reuses it.
icu::BreakIterator &characterBreaks() {
    // The iterator is built once per thread, on first use, with the root locale. If ICU cannot
    // create it, the call throws rather than hand back a null reference, and a later call on the
    // same thread tries again.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !created) {
            throw std::runtime_error("The Unicode character segmentation data could not be loaded.");
        }
        return created;
    }();
    return *iterator;
}

} // namespace

std::u16string utf16(std::string_view utf8Text) {
    if (utf8Text.empty()) {
        return {};
    }
    std::u16string result(utf8Text.size(), u'\0'); // UTF-16 never needs more units than UTF-8 bytes
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Example: "é" as two UTF-8 bytes gets a two-unit buffer and produces one unit, which the
    // resize below keeps.
    u_strFromUTF8WithSub(result.data(), static_cast<int32_t>(result.size()), &length, utf8Text.data(),
                         static_cast<int32_t>(utf8Text.size()), replacementCharacter, nullptr, &status);
    if (U_FAILURE(status)) {
        return {};
    }
    result.resize(static_cast<std::size_t>(length));
    return result;
}

std::string utf8(std::u16string_view text) {
    if (text.empty()) {
        return {};
    }
    // Each UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair is two units but becomes
    // only four bytes.
    std::string result(text.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(result.data(), static_cast<int32_t>(result.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), replacementCharacter, nullptr, &status);
    if (U_FAILURE(status)) {
        return {};
    }
    result.resize(static_cast<std::size_t>(length));
    return result;
}

std::vector<std::size_t> graphemeBoundaries(std::u16string_view text) {
    std::vector<std::size_t> boundaries;
    if (text.empty()) {
        boundaries.push_back(0);
        return boundaries;
    }
    // A read-only alias over the caller's units, so nothing is copied; it must not outlive text.
    icu::UnicodeString alias(false, text.data(), static_cast<int32_t>(text.size()));
    icu::BreakIterator &breaks = characterBreaks();
    breaks.setText(alias);
    // ICU reports 0 first and the text length last, which gives the shape the header promises.
    for (int32_t position = breaks.first(); position != icu::BreakIterator::DONE; position = breaks.next()) {
        boundaries.push_back(static_cast<std::size_t>(position));
    }
    return boundaries;
}

// There is always one more boundary than there are clusters; an empty text gives {0} and so a
// count of 0.
std::size_t graphemeCount(std::u16string_view text) { return graphemeBoundaries(text).size() - 1; }

std::size_t scalarCount(std::u16string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        // A lead unit followed by a trail unit is one scalar; any other unit, including a lone
        // surrogate, counts alone. Example: u"a" followed by one emoji is 3 units and 2 scalars.
        i += (U16_IS_LEAD(text[i]) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) ? 2 : 1;
    }
    return count;
}

std::u16string lowercased(std::u16string_view text) {
    if (text.empty()) {
        return {};
    }
    // Lower-casing can lengthen text, so a little slack is added. On overflow ICU returns the
    // needed length, and the loop retries with exactly that size; the empty locale name selects
    // root rules.
    std::u16string result(text.size() + 8, u'\0');
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = u_strToLower(result.data(), static_cast<int32_t>(result.size()), text.data(),
                                      static_cast<int32_t>(text.size()), "", &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            result.assign(static_cast<std::size_t>(length), u'\0');
            continue;
        }
        if (U_FAILURE(status)) {
            return std::u16string(text);
        }
        result.resize(static_cast<std::size_t>(length));
        return result;
    }
}

std::u16string canonicalDecomposition(std::u16string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        return std::u16string(text);
    }
    icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
    icu::UnicodeString normalized = nfd->normalize(source, status);
    if (U_FAILURE(status)) {
        return std::u16string(text);
    }
    return std::u16string(normalized.getBuffer(), static_cast<std::size_t>(normalized.length()));
}

} // namespace ventrix::UnicodeText
