/*
 * Allocates a zero-filled float16 image with rows padded to the alignment, checking each size step
 * for overflow and returning nothing on failure; a shared pointer frees the memory with the
 * matching aligned delete.
 */
#include "platform/ml/PixelBuffer.h"

#include <cstring>
#include <new>

namespace platform::ml {

std::optional<PixelBuffer> PixelBuffer::createFloat16(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    std::size_t rowBytes = 0;
    std::size_t total = 0;
    if (__builtin_mul_overflow(static_cast<std::size_t>(width), std::size_t{2}, &rowBytes)) return std::nullopt;
    // Rounds up to a multiple of rowAlignment: width 3000 gives 6000 bytes, plus 63 is 6063, minus
    // 6063 % 64 = 47 leaves 6016.
    if (__builtin_add_overflow(rowBytes, rowAlignment - 1, &rowBytes)) return std::nullopt;
    rowBytes -= rowBytes % rowAlignment;
    if (__builtin_mul_overflow(rowBytes, static_cast<std::size_t>(height), &total)) return std::nullopt;
    void *memory = ::operator new(total, std::align_val_t(rowAlignment), std::nothrow);
    if (!memory) return std::nullopt;
    std::memset(memory, 0, total);
    std::shared_ptr<void> storage(memory, [](void *p) { ::operator delete(p, std::align_val_t(rowAlignment)); });
    return PixelBuffer(width, height, rowBytes, std::move(storage));
}

} // namespace platform::ml
