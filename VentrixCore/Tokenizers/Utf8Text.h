#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ventrix {

/// The Unicode services the tokenizers need, on UTF-8 text. Positions are byte offsets into the
/// UTF-8 text. The tokenizing models count characters as code points (Unicode scalars), which is
/// what vocabularies are trained on; the pipeline around them counts extended grapheme clusters
/// where it speaks of characters. Every function is safe to call from several threads at once.
class Utf8Text {
public:
    /// Byte offsets of every grapheme-cluster boundary, 0 and text.size() included (just {0} for an
    /// empty text). Text made only of characters that never join (most Latin, the byte-level
    /// alphabet) is handled without the break iterator.
    static void graphemeBoundaries(std::string_view text, std::vector<std::size_t> &boundaries);
    static std::vector<std::size_t> graphemeBoundaries(std::string_view text);
    static std::size_t graphemeCount(std::string_view text);
    /// Offset of the boundary that follows `offset` (text.size() at the end).
    static std::size_t nextGraphemeBoundary(std::string_view text, std::size_t offset);

    /// Byte offsets of every code-point boundary, 0 and text.size() included (just {0} for an
    /// empty text). A malformed byte sequence counts as one code point, as `decode` reads it.
    static void scalarBoundaries(std::string_view text, std::vector<std::size_t> &boundaries);
    static std::size_t scalarCount(std::string_view text);

    static bool isASCII(std::string_view text);

    /// Decodes the code point at `offset` and advances `offset` past it (U+FFFD for bad bytes).
    static char32_t decode(std::string_view text, std::size_t &offset);
    static char32_t firstScalar(std::string_view text);
    static void append(std::string &out, char32_t scalar);

    static std::string nfc(std::string_view text);
    static std::string nfd(std::string_view text);
    static std::string nfkc(std::string_view text);
    static std::string nfkd(std::string_view text);
    /// Full Unicode lower-casing of the root locale (no language-specific rules).
    static std::string lowercased(std::string_view text);
    /// The text without its non-spacing marks (diacritic-insensitive folding), case unchanged. It
    /// stays decomposed: a Hangul syllable remains its letters, as vocabularies trained on such
    /// text hold them.
    static std::string removingDiacritics(std::string_view text);

    /// The Unicode White_Space property (line breaks included).
    static bool isWhiteSpace(char32_t scalar);
    /// Blank, tab and the other space separators (category Zs); line breaks are not in this set.
    static bool isSpaceOrTab(char32_t scalar);
    /// Unicode general category P.
    static bool isPunctuation(char32_t scalar);
    static bool isControlLike(char32_t scalar); ///< categories Cc, Cf, Cs, Co, Cn

    /// Converts UTF-8 to the form the regular-expression engine reads and back.
    static std::u16string toUTF16(std::string_view text);
    static std::string fromUTF16(std::u16string_view text);
};

} // namespace ventrix
