#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform::ml {

/// A one-component, half-precision image: `height` rows of `width` values, each row starting on a
/// 64-byte boundary. It stands in for the surface-backed buffers the engines ask for when they want
/// float16 arrays that an accelerator could read in place; here it is plain aligned memory. Because
/// rows are padded to the alignment, a multi-array made on it has a row stride that can exceed its
/// width, so callers must address elements through the array's strides.
class PixelBuffer {
public:
    static constexpr std::size_t rowAlignment = 64;

    /// A zero-filled buffer, or absent when a side is not positive or the size overflows.
    static std::optional<PixelBuffer> createFloat16(int64_t width, int64_t height);

    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    void *baseAddress() const { return storage_.get(); }
    /// Keeps the memory alive; shared by every multi-array made on the buffer.
    const std::shared_ptr<void> &storage() const { return storage_; }

private:
    PixelBuffer(int64_t width, int64_t height, std::size_t bytesPerRow, std::shared_ptr<void> storage)
        : width_(width), height_(height), bytesPerRow_(bytesPerRow), storage_(std::move(storage)) {}

    int64_t width_;
    int64_t height_;
    std::size_t bytesPerRow_;
    std::shared_ptr<void> storage_;
};

} // namespace platform::ml
