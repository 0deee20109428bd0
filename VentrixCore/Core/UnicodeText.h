#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ventrix {

/// Small Unicode services over ICU shared by the string types of the core: conversions between
/// UTF-8 and UTF-16, extended grapheme clusters, full lower-casing and canonical decomposition.
/// Ill-formed input never fails: each invalid sequence becomes U+FFFD.
namespace UnicodeText {

std::u16string utf16(std::string_view utf8);
std::string utf8(std::u16string_view utf16);

/// Offsets (in code units) where the extended grapheme clusters of `text` begin, followed by
/// `text.size()`; an empty text gives just {0}.
std::vector<std::size_t> graphemeBoundaries(std::u16string_view text);

/// The number of extended grapheme clusters.
std::size_t graphemeCount(std::u16string_view text);

/// The number of Unicode scalars (a lone surrogate counts as one).
std::size_t scalarCount(std::u16string_view text);

/// Full Unicode lower-casing, independent of the current locale.
std::u16string lowercased(std::u16string_view text);

/// Canonical decomposition (NFD): equal results mean canonically equivalent texts.
std::u16string canonicalDecomposition(std::u16string_view text);

} // namespace UnicodeText

} // namespace ventrix
