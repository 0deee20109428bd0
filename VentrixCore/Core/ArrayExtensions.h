#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace ventrix {

/// Consecutive pieces of `size` elements; the last one may be shorter, an empty input gives none.
/// A size of 0 is a caller error and throws `std::invalid_argument`.
template <typename T>
std::vector<std::vector<T>> chunked(const std::vector<T> &elements, std::size_t size) {
    if (size == 0) {
        throw std::invalid_argument("The chunk size must be at least 1.");
    }
    std::vector<std::vector<T>> chunks;
    chunks.reserve((elements.size() + size - 1) / size);
    for (std::size_t start = 0; start < elements.size(); start += size) {
        std::size_t end = std::min(start + size, elements.size());
        chunks.emplace_back(elements.begin() + static_cast<std::ptrdiff_t>(start),
                            elements.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return chunks;
}

/// The elements without repeats, each first occurrence kept in input order.
template <typename T>
std::vector<T> uniqued(const std::vector<T> &elements) {
    std::unordered_set<T> seen;
    std::vector<T> result;
    for (const T &element : elements) {
        if (seen.insert(element).second) {
            result.push_back(element);
        }
    }
    return result;
}

} // namespace ventrix
