#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace murmelo {

/// How well decoded output compresses: repetitive (hallucinated) text compresses far better than
/// speech, so a high ratio tells the decoder to retry a window.
struct TextUtilities {
    /// Token ids laid out as 32-bit little-endian integers, over the length of their raw DEFLATE
    /// stream. No tokens give 0 (nothing repeats), so an empty window never forces a retry.
    static float compressionRatio(std::span<const int64_t> tokens);
    /// UTF-8 bytes over the length of their raw DEFLATE stream; an empty text or text that is not
    /// valid UTF-8 gives positive infinity.
    static float compressionRatio(std::string_view text);
};

} // namespace murmelo
