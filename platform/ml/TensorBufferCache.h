#pragma once

#include <cstddef>

namespace platform::ml {

/// Keeps the large buffers that model calls free for the next call that asks for the same size.
///
/// A model call allocates the same few buffers of a few MiB in the same order every time. Left to
/// the C library, the heap can settle into a pattern where a freed buffer's place is split by a
/// smaller request, a result that outlives the call lands just above the next one, and every new
/// buffer is cut from the top of the heap: free memory then grows with every call of a long file
/// (hundreds of MiB over an hour) and every call pays page faults on fresh memory. Handing a freed
/// buffer back for the next request of exactly its size keeps one set of buffers in use for the
/// whole run. At most `cachedBytesLimit` is kept free; buffers below `smallestCachedBytes` go back
/// to the C library at once.
class TensorBufferCache {
  public:
    static constexpr std::size_t smallestCachedBytes = std::size_t(256) << 10;
    static constexpr std::size_t cachedBytesLimit = std::size_t(64) << 20;

    /// Makes every tensor buffer of the process come through the cache; call it once, first thing
    /// in main. Later calls do nothing.
    static void install();
};

} // namespace platform::ml
