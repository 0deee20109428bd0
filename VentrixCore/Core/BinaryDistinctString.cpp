/*
 * Implements the unit-exact string: constructors convert UTF-8 or join character units, counting,
 * lowercasing and conversion go through UnicodeText, and replacement walks grapheme clusters
 * comparing their canonical decompositions. The index helpers add with overflow checking, and
 * slicing maps scalar positions to code-unit offsets by stepping over surrogate pairs; any
 * out-of-range input reaches outOfBounds, which throws.
 */
#include "VentrixCore/Core/BinaryDistinctString.h"

#include "VentrixCore/Core/UnicodeText.h"

#include <stdexcept>

namespace ventrix {

namespace {

[[noreturn]] void outOfBounds() { throw std::out_of_range("Index out of bounds"); }

} // namespace

BinaryDistinctString::BinaryDistinctString(std::string_view utf8) : value_(UnicodeText::utf16(utf8)) {}

// Units are joined with no separator, so an empty vector gives an empty string.
BinaryDistinctString::BinaryDistinctString(const std::vector<BinaryDistinctCharacter> &characters) {
    for (const BinaryDistinctCharacter &character : characters) {
        value_ += character.bytes();
    }
}

std::size_t BinaryDistinctString::count() const { return UnicodeText::graphemeCount(value_); }

std::string BinaryDistinctString::string() const { return UnicodeText::utf8(value_); }

bool BinaryDistinctString::hasPrefix(const BinaryDistinctString &prefix) const {
    return std::u16string_view(value_).starts_with(prefix.value_);
}

bool BinaryDistinctString::hasSuffix(const BinaryDistinctString &suffix) const {
    return std::u16string_view(value_).ends_with(suffix.value_);
}

BinaryDistinctString BinaryDistinctString::lowercased() const {
    return BinaryDistinctString(UnicodeText::lowercased(value_));
}

BinaryDistinctString BinaryDistinctString::replacingOccurrences(const BinaryDistinctString &target,
                                                                const BinaryDistinctString &replacement) const {
    // An empty target returns the value unchanged; without this check an empty pattern would match
    // at every position.
    if (target.value_.empty() || value_.empty()) {
        return *this;
    }
    // Compare character by character in canonically decomposed form.
    auto decomposedCharacters = [](const std::u16string &text, const std::vector<std::size_t> &bounds) {
        std::vector<std::u16string> result;
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            result.push_back(UnicodeText::canonicalDecomposition(
                std::u16string_view(text).substr(bounds[i], bounds[i + 1] - bounds[i])));
        }
        return result;
    };
    // Character i spans units bounds[i] up to bounds[i + 1]; the decomposed forms are used only
    // for comparison.
    const std::vector<std::size_t> bounds = UnicodeText::graphemeBoundaries(value_);
    const std::vector<std::u16string> characters = decomposedCharacters(value_, bounds);
    const std::vector<std::u16string> wanted =
        decomposedCharacters(target.value_, UnicodeText::graphemeBoundaries(target.value_));

    std::u16string result;
    std::size_t i = 0;
    while (i < characters.size()) {
        // A match needs wanted.size() characters left; for "cafe" + U+0301 and a precomposed "é"
        // target, only character 3, decomposing to e + U+0301, matches.
        bool matches = i + wanted.size() <= characters.size();
        for (std::size_t k = 0; matches && k < wanted.size(); ++k) {
            matches = characters[i + k] == wanted[k];
        }
        if (matches) {
            result += replacement.value_;
            i += wanted.size();
        } else {
            // Unmatched characters are copied as their original units, not their decomposed form,
            // so the rest of the text keeps its exact bytes.
            result.append(value_, bounds[i], bounds[i + 1] - bounds[i]);
            ++i;
        }
    }
    return BinaryDistinctString(std::move(result));
}

std::int64_t BinaryDistinctString::offsetIndex(std::int64_t index, std::int64_t distance) const {
    std::int64_t result = 0;
    // Overflow throws instead of wrapping to a value that could pass the range check.
    if (__builtin_add_overflow(index, distance, &result)) {
        outOfBounds();
    }
    // count() itself is allowed, giving the end position.
    if (result < 0 || result > static_cast<std::int64_t>(count())) {
        outOfBounds();
    }
    return result;
}

std::optional<std::int64_t> BinaryDistinctString::offsetIndexLimited(std::int64_t index, std::int64_t distance,
                                                                     std::int64_t limit) const {
    std::int64_t result = 0;
    if (__builtin_add_overflow(index, distance, &result)) {
        outOfBounds();
    }
    // Only the limit is compared here; the result is not checked against 0 or count().
    if (result > limit) {
        return std::nullopt;
    }
    return result;
}

std::size_t BinaryDistinctString::unitOffsetOfScalar(std::int64_t position) const {
    if (position < 0) {
        outOfBounds();
    }
    std::size_t offset = 0;
    // A high surrogate followed by a low one is one scalar of two units; a lone surrogate counts
    // as one unit. For "a", U+1F600, "b" the units are a, D83D, DE00, b, and position 2 gives
    // offset 3.
    for (std::int64_t scalar = 0; scalar < position; ++scalar) {
        // The check runs before each step, so the scalar count itself yields value_.size() while
        // any larger position throws.
        if (offset >= value_.size()) {
            outOfBounds();
        }
        bool pair = (value_[offset] & 0xFC00) == 0xD800 && offset + 1 < value_.size() &&
                    (value_[offset + 1] & 0xFC00) == 0xDC00;
        offset += pair ? 2 : 1;
    }
    return offset;
}

BinaryDistinctString BinaryDistinctString::slice(std::int64_t lower, std::int64_t upper) const {
    // An upper beyond the scalar count throws inside unitOffsetOfScalar.
    if (lower < 0 || upper < lower) {
        outOfBounds();
    }
    std::size_t start = unitOffsetOfScalar(lower);
    std::size_t end = unitOffsetOfScalar(upper);
    return BinaryDistinctString(value_.substr(start, end - start));
}

BinaryDistinctString BinaryDistinctString::sliceFrom(std::int64_t lower) const {
    return BinaryDistinctString(value_.substr(unitOffsetOfScalar(lower)));
}

std::vector<BinaryDistinctCharacter> BinaryDistinctString::characters() const {
    const std::vector<std::size_t> bounds = UnicodeText::graphemeBoundaries(value_);
    // One character per pair of adjacent boundaries.
    std::vector<BinaryDistinctCharacter> result(bounds.size() - 1);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        result[i] = BinaryDistinctCharacter(value_.substr(bounds[i], bounds[i + 1] - bounds[i]));
    }
    return result;
}

} // namespace ventrix
