#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ventrix {

/// Hash that lets maps keyed by std::string be searched with a std::string_view, without a copy.
struct TransparentStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

/// Token text to id, compared by exact bytes.
using StringIdMap = std::unordered_map<std::string, int, TransparentStringHash, std::equal_to<>>;

} // namespace ventrix
