#pragma once

#include <exception>
#include <optional>
#include <variant>
#include <vector>

namespace murmelo {

/// One success-or-failure outcome per batch input: the value, or the error that ended that input.
template <typename T> using Outcome = std::variant<T, std::exception_ptr>;

/// The batch's values in input order, an empty entry where that input failed.
template <typename T> std::vector<std::optional<T>> optionalSuccesses(const std::vector<Outcome<T>> &outcomes) {
    std::vector<std::optional<T>> values;
    values.reserve(outcomes.size());
    for (const auto &outcome : outcomes) {
        if (const T *value = std::get_if<T>(&outcome)) values.emplace_back(*value);
        else values.emplace_back(std::nullopt);
    }
    return values;
}

} // namespace murmelo
