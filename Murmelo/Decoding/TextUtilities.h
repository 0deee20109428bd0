#pragma once

#include <cstdint>
#include <span>

namespace murmelo::TextUtilities {

/// How well a token list compresses: its bytes as 32-bit little-endian integers divided by their
/// deflated size. Repetitive decodings compress well, so a high ratio flags a window that loops.
/// Positive infinity (and a debug line) when compression fails.
float compressionRatio(std::span<const int64_t> tokens);

} // namespace murmelo::TextUtilities
