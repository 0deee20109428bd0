#pragma once

#include "VentrixCore/Core/BinaryDistinctCharacter.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ventrix {

/// Text held as its exact UTF-16 code units, used as the key of configuration dictionaries and of
/// tokenizer vocabularies. Two values are equal only when their units are identical: a precomposed
/// "é" and "e" + U+0301 are different keys. Equality, ordering (unsigned units, shorter prefix
/// first) and hashing work on the units alone and never build text.
///
/// Construction from UTF-8 text stores the text's UTF-16 form (invalid UTF-8 becomes U+FFFD), so
/// literals and `std::string`s convert implicitly.
///
/// Positions: `count()` and `offsetIndex` count characters (extended grapheme clusters); `slice`
/// and `sliceFrom` count Unicode scalars. Positions outside a value's range are the caller's
/// error and throw `std::out_of_range` with the message "Index out of bounds".
class BinaryDistinctString {
public:
    BinaryDistinctString() = default;
    BinaryDistinctString(const char *utf8) : BinaryDistinctString(std::string_view(utf8)) {}
    BinaryDistinctString(std::string_view utf8);
    BinaryDistinctString(const std::string &utf8) : BinaryDistinctString(std::string_view(utf8)) {}
    /// From code units, stored unchanged (any unit sequence, also ill-formed UTF-16).
    explicit BinaryDistinctString(std::u16string units) : value_(std::move(units)) {}
    explicit BinaryDistinctString(const BinaryDistinctCharacter &character) : value_(character.bytes()) {}
    explicit BinaryDistinctString(const std::vector<BinaryDistinctCharacter> &characters);

    /// The code units.
    const std::u16string &value() const { return value_; }

    /// The number of characters (extended grapheme clusters), not of code units.
    std::size_t count() const;
    bool empty() const { return value_.empty(); }

    /// The text form as UTF-8; `description` is the same text.
    std::string string() const;
    std::string description() const { return string(); }

    friend bool operator==(const BinaryDistinctString &, const BinaryDistinctString &) = default;
    friend std::strong_ordering operator<=>(const BinaryDistinctString &left, const BinaryDistinctString &right) {
        return left.value_.compare(right.value_) <=> 0;
    }

    bool hasPrefix(const BinaryDistinctString &prefix) const;
    bool hasSuffix(const BinaryDistinctString &suffix) const;
    friend BinaryDistinctString operator+(const BinaryDistinctString &left, const BinaryDistinctString &right) {
        return BinaryDistinctString(left.value_ + right.value_);
    }

    /// Full Unicode lower-casing, not dependent on the current locale.
    BinaryDistinctString lowercased() const;

    /// Every occurrence of `target` replaced by `replacement`, searched left to right. Matches
    /// begin and end on character boundaries and compare characters by canonical equivalence, so
    /// "é" finds "e" + U+0301 but "e" does not match the first part of that character.
    BinaryDistinctString replacingOccurrences(const BinaryDistinctString &target,
                                              const BinaryDistinctString &replacement) const;

    /// `index + distance`; throws when the result is below 0 or above `count()`.
    std::int64_t offsetIndex(std::int64_t index, std::int64_t distance) const;
    /// `index + distance`, or absent when that is greater than `limit`.
    std::optional<std::int64_t> offsetIndexLimited(std::int64_t index, std::int64_t distance, std::int64_t limit) const;

    /// The units of scalars `lower` up to, not including, `upper`. Throws unless
    /// 0 <= lower <= upper <= the number of scalars.
    BinaryDistinctString slice(std::int64_t lower, std::int64_t upper) const;
    /// The units from scalar `lower` to the end. Throws unless 0 <= lower <= the number of scalars.
    BinaryDistinctString sliceFrom(std::int64_t lower) const;

    /// The characters in order; their bytes concatenated give back the units of the text form.
    std::vector<BinaryDistinctCharacter> characters() const;

private:
    // Code-unit offset of the start of scalar `position` (the end of the value for the scalar count).
    std::size_t unitOffsetOfScalar(std::int64_t position) const;

    std::u16string value_;
};

/// Merges `other` into `target`: keys only in `other` are added; for keys in both,
/// `strategy(present, incoming)` returns the value to keep.
template <typename Value, typename Strategy>
void merge(std::unordered_map<BinaryDistinctString, Value> &target,
           const std::unordered_map<BinaryDistinctString, Value> &other, Strategy &&strategy) {
    for (const auto &[key, incoming] : other) {
        auto found = target.find(key);
        if (found == target.end()) {
            target.emplace(key, incoming);
        } else {
            found->second = std::invoke(strategy, std::as_const(found->second), incoming);
        }
    }
}

/// As `merge`, with the keys of `other` converted from UTF-8 text first.
template <typename Value, typename Strategy>
void merge(std::unordered_map<BinaryDistinctString, Value> &target, const std::unordered_map<std::string, Value> &other,
           Strategy &&strategy) {
    std::unordered_map<BinaryDistinctString, Value> converted;
    for (const auto &[key, value] : other) {
        converted.insert_or_assign(BinaryDistinctString(key), value);
    }
    merge(target, converted, std::forward<Strategy>(strategy));
}

/// A merged copy; `target` is unchanged.
template <typename Value, typename Other, typename Strategy>
std::unordered_map<BinaryDistinctString, Value> merging(const std::unordered_map<BinaryDistinctString, Value> &target,
                                                        const Other &other, Strategy &&strategy) {
    std::unordered_map<BinaryDistinctString, Value> result = target;
    merge(result, other, std::forward<Strategy>(strategy));
    return result;
}

} // namespace ventrix

template <>
struct std::hash<ventrix::BinaryDistinctString> {
    std::size_t operator()(const ventrix::BinaryDistinctString &text) const noexcept {
        return std::hash<std::u16string>()(text.value());
    }
};
