/*
 * Provides UTF-8 helpers on top of ICU: decoding and encoding code points, code-point and
 * grapheme-cluster boundaries, normalization, lower-casing, diacritic removal and character
 * classes. Most functions take a byte-level fast path for ASCII, or for text whose code points
 * cannot join, and call ICU only otherwise. Grapheme segmentation uses one character break
 * iterator per thread, which is set on the caller's text and reset to an empty string afterward.
 * Failing ICU calls return the input unchanged or fall back to code-point boundaries rather than
 * throwing.
 */
#include "VentrixCore/Tokenizers/Utf8Text.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace ventrix {

namespace {

/// Code points that always stand alone as a cluster, except that CR + LF joins.
bool neverJoins(char32_t c) {
    // Code points below U+0300 are treated as non-joining without asking ICU; the combining
    // diacritical marks begin at U+0300.
    if (c < 0x300) return true;
    auto kind = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    // Only these break classes count; any other class, such as Extend or a regional indicator,
    // sends the caller down the break-iterator path.
    return kind == U_GCB_OTHER || kind == U_GCB_CONTROL || kind == U_GCB_CR || kind == U_GCB_LF;
}

struct UTextCloser {
    void operator()(UText *t) const { utext_close(t); }
};

icu::BreakIterator &characterBreaks() {
    // Break iterators are not thread-safe; each thread keeps its own.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return *iterator;
}

std::string normalize(const icu::Normalizer2 *normalizer, std::string_view text) {
    // ASCII text is the same in every normalization form, so it is copied as is, and so is any
    // text when no normalizer was obtained.
    if (Utf8Text::isASCII(text) || normalizer == nullptr) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    // The check lets already-normalized text skip building a new string; a failed check falls
    // through to full normalization.
    if (normalizer->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status) &&
        U_SUCCESS(status))
        return std::string(text);
    status = U_ZERO_ERROR;
    std::string out;
    // The extra quarter is room for decomposition, which can make the text longer.
    out.reserve(text.size() + text.size() / 4);
    icu::StringByteSink<std::string> sink(&out);
    normalizer->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                              status);
    // On failure, the text is returned unnormalized rather than partly written.
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

} // namespace

bool Utf8Text::isASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// offset must be below text.size(). ASCII bytes are decoded inline; U8_NEXT moves i past a
// malformed sequence and yields a negative value, which becomes U+FFFD.
char32_t Utf8Text::decode(std::string_view text, std::size_t &offset) {
    auto c = static_cast<unsigned char>(text[offset]);
    if (c < 0x80) {
        ++offset;
        return c;
    }
    int32_t i = static_cast<int32_t>(offset);
    UChar32 scalar;
    U8_NEXT(reinterpret_cast<const uint8_t *>(text.data()), i, static_cast<int32_t>(text.size()), scalar);
    offset = static_cast<std::size_t>(i);
    return scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar);
}

// An empty text gives 0.
char32_t Utf8Text::firstScalar(std::string_view text) {
    if (text.empty()) return 0;
    std::size_t offset = 0;
    return decode(text, offset);
}

// Standard UTF-8 encoding by range; for example, U+00E9 becomes 0xC3 0xA9: 0xE9 >> 6 is 3, giving
// 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9.
void Utf8Text::append(std::string &out, char32_t scalar) {
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

void Utf8Text::graphemeBoundaries(std::string_view text, std::vector<std::size_t> &boundaries) {
    // Boundaries always start with offset 0, so an empty text yields just {0}.
    boundaries.clear();
    boundaries.push_back(0);
    if (text.empty()) return;
    // Fast path: when no code point can join its neighbours, every code point is a character.
    bool simple = true;
    bool previousWasCR = false;
    for (std::size_t offset = 0; offset < text.size();) {
        char32_t c = decode(text, offset);
        if (!neverJoins(c)) {
            simple = false;
            break;
        }
        // CR followed by LF forms one cluster, so the LF moves the CR's end boundary instead of
        // adding one: "a\r\nb" gives {0, 1, 3, 4}.
        if (previousWasCR && c == U'\n') boundaries.back() = offset;
        else boundaries.push_back(offset);
        previousWasCR = c == U'\r';
    }
    if (simple) return;

    // One joining code point is enough to redo the whole text with ICU, discarding the partial
    // fast-path result.
    boundaries.clear();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    icu::BreakIterator &breaks = characterBreaks();
    breaks.setText(utext.get(), status);
    // If the iterator could not take the text, each code point becomes its own boundary.
    if (U_FAILURE(status)) {
        // Without a break iterator, fall back to code points rather than failing.
        boundaries.push_back(0);
        for (std::size_t offset = 0; offset < text.size();) {
            decode(text, offset);
            boundaries.push_back(offset);
        }
        return;
    }
    // first() returns 0, and next() returns each later boundary until DONE.
    for (int32_t b = breaks.first(); b != icu::BreakIterator::DONE; b = breaks.next())
        boundaries.push_back(static_cast<std::size_t>(b));
    // Leave no reference to the caller's text behind in the thread's iterator.
    icu::UnicodeString empty;
    // The iterator is per thread and outlives this call, so it must not keep pointing into a text
    // that may be freed.
    breaks.setText(empty);
    // The end offset is added if the iterator did not report it, so the last boundary is always
    // text.size().
    if (boundaries.back() != text.size()) boundaries.push_back(text.size());
}

void Utf8Text::scalarBoundaries(std::string_view text, std::vector<std::size_t> &boundaries) {
    boundaries.clear();
    // Each code point takes at least one byte, so text.size() + 1 entries is an upper bound.
    boundaries.reserve(text.size() + 1);
    boundaries.push_back(0);
    for (std::size_t offset = 0; offset < text.size();) {
        decode(text, offset);
        boundaries.push_back(offset);
    }
}

std::size_t Utf8Text::scalarCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t offset = 0; offset < text.size(); ++count) decode(text, offset);
    return count;
}

std::vector<std::size_t> Utf8Text::graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> boundaries;
    graphemeBoundaries(text, boundaries);
    return boundaries;
}

std::size_t Utf8Text::graphemeCount(std::string_view text) {
    // The vector is kept per thread and reused, so repeated counts do not allocate each time.
    thread_local std::vector<std::size_t> boundaries;
    graphemeBoundaries(text, boundaries);
    return boundaries.size() - 1;
}

std::size_t Utf8Text::nextGraphemeBoundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    std::size_t next = offset;
    char32_t c = decode(text, next);
    // A code point at the very end of the text ends the last cluster.
    if (next >= text.size()) return next;
    std::size_t after = next;
    char32_t following = decode(text, after);
    if (c == U'\r' && following == U'\n') return after;
    // If neither the current nor the following code point can join, the boundary falls right after
    // the current one.
    if (neverJoins(c) && neverJoins(following)) return next;
    // Otherwise ICU segments the rest of the text; boundaries[1] exists because the substring is
    // non-empty.
    auto boundaries = graphemeBoundaries(text.substr(offset));
    return offset + boundaries[1];
}

std::string Utf8Text::nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    return normalize(icu::Normalizer2::getNFCInstance(status), text);
}
std::string Utf8Text::nfd(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    return normalize(icu::Normalizer2::getNFDInstance(status), text);
}
std::string Utf8Text::nfkc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    return normalize(icu::Normalizer2::getNFKCInstance(status), text);
}
std::string Utf8Text::nfkd(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    return normalize(icu::Normalizer2::getNFKDInstance(status), text);
}

std::string Utf8Text::lowercased(std::string_view text) {
    // In ASCII only A to Z change case, so they are shifted by hand without ICU.
    if (isASCII(text)) {
        std::string out(text);
        for (char &c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    // The empty locale name is the root locale: no Turkish, Lithuanian or other tailoring.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                              status);
    // If ICU fails, the text is returned unchanged.
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

std::string Utf8Text::removingDiacritics(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    // Decomposing first splits accented letters, so "é" becomes "e" + U+0301, and dropping the
    // mark leaves "e".
    std::string decomposed = nfd(text);
    std::string kept;
    kept.reserve(decomposed.size());
    for (std::size_t offset = 0; offset < decomposed.size();) {
        std::size_t start = offset;
        char32_t c = decode(decomposed, offset);
        // Only category Mn is dropped; other marks and all other code points are copied as their
        // original bytes.
        if (u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK) continue;
        kept.append(decomposed, start, offset - start);
    }
    return kept;
}

bool Utf8Text::isWhiteSpace(char32_t scalar) { return u_isUWhiteSpace(static_cast<UChar32>(scalar)); }

bool Utf8Text::isSpaceOrTab(char32_t scalar) {
    // Tab and blank are the only ASCII members; any other ASCII code point is rejected without
    // asking ICU.
    if (scalar == U'\t' || scalar == U' ') return true;
    if (scalar < 0x80) return false;
    // Above ASCII, any Zs code point counts, such as U+00A0.
    return u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

bool Utf8Text::isPunctuation(char32_t scalar) { return u_ispunct(static_cast<UChar32>(scalar)); }

bool Utf8Text::isControlLike(char32_t scalar) {
    switch (u_charType(static_cast<UChar32>(scalar))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
        return true;
    default:
        return false;
    }
}

std::u16string Utf8Text::toUTF16(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The UTF-16 units are copied out of the UnicodeString buffer before s goes out of scope.
    return std::u16string(reinterpret_cast<const char16_t *>(s.getBuffer()), static_cast<std::size_t>(s.length()));
}

std::string Utf8Text::fromUTF16(std::u16string_view text) {
    icu::UnicodeString s(text.data(), static_cast<int32_t>(text.size()));
    std::string out;
    s.toUTF8String(out);
    return out;
}

} // namespace ventrix
