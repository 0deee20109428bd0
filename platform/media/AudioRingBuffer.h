#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::media {

/// A single-producer, single-consumer ring of floats that never blocks and never allocates after
/// construction: the capture callback writes on the real-time thread, one worker reads.
class AudioRingBuffer {
public:
    /// Room for at least `minimumCapacity` floats (rounded up to a power of two).
    explicit AudioRingBuffer(size_t minimumCapacity) {
        capacity_ = 1;
        while (capacity_ < minimumCapacity) capacity_ <<= 1;
        mask_ = capacity_ - 1;
        data_ = std::make_unique<float[]>(capacity_);
    }

    size_t capacity() const { return capacity_; }
    size_t available() const { return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed); }

    /// Producer side: writes all `count` floats or none (so frames are never torn). False when full.
    bool write(const float *samples, size_t count) noexcept {
        const size_t head = head_.load(std::memory_order_relaxed);
        const size_t tail = tail_.load(std::memory_order_acquire);
        if (capacity_ - (head - tail) < count) return false;
        for (size_t i = 0; i < count; ++i) data_[(head + i) & mask_] = samples[i];
        head_.store(head + count, std::memory_order_release);
        return true;
    }

    /// Consumer side: reads exactly `count` floats when that many are there; false otherwise.
    bool read(float *out, size_t count) noexcept {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        const size_t head = head_.load(std::memory_order_acquire);
        if (head - tail < count) return false;
        for (size_t i = 0; i < count; ++i) out[i] = data_[(tail + i) & mask_];
        tail_.store(tail + count, std::memory_order_release);
        return true;
    }

    /// Consumer side: forgets everything written so far.
    void clear() noexcept { tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release); }

private:
    size_t capacity_ = 0;
    size_t mask_ = 0;
    std::unique_ptr<float[]> data_;
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
};

} // namespace platform::media
