#pragma once

#include <cstddef>
#include <functional>

namespace murmelo::hashing {

/// Folds one more value into a running hash, so that field order matters.
template <typename T>
inline void combine(size_t &seed, const T &value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace murmelo::hashing
