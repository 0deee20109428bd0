#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace murmelo::TextUtilities {

/// How well a token list compresses: its bytes as 32-bit little-endian integers divided by their
/// deflated size. Repetitive decodings compress well, so a high ratio flags a window that loops.
/// Positive infinity (and a debug line) when compression fails.
float compressionRatio(std::span<const int64_t> tokens);

/// The same measure for a text: its UTF-8 bytes divided by their deflated size. Positive infinity
/// for an empty text, for bytes that are not well-formed UTF-8 and when compression fails.
float compressionRatio(std::string_view text);

} // namespace murmelo::TextUtilities
