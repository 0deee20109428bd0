#pragma once

#include <functional>
#include <string_view>

namespace ventrix {

/// Hash that lets containers keyed by std::string be searched with a std::string_view, without a
/// copy.
struct TransparentStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

} // namespace ventrix
