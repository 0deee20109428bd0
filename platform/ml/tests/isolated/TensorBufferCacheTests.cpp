#include "platform/ml/TensorBufferCache.h"

#include <torch/torch.h>

#include <gtest/gtest.h>

#include <malloc.h>

#include <set>
#include <vector>

namespace {

using platform::ml::TensorBufferCache;

constexpr int64_t kFloatsPerMiB = int64_t(1) << 18;

TEST(TensorBufferCache, HandsAFreedBufferToTheNextRequestOfItsSizeOnly) {
    TensorBufferCache::install();
    TensorBufferCache::install(); // a second call changes nothing

    const void *first = nullptr;
    {
        const auto tensor = torch::full({4 * kFloatsPerMiB}, 1.5f);
        first = tensor.data_ptr();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
    }
    // Another size does not take it; the same size does, and computes as before.
    const auto other = torch::zeros({4 * kFloatsPerMiB + 16});
    EXPECT_NE(other.data_ptr(), first);
    const auto again = torch::ones({4 * kFloatsPerMiB});
    EXPECT_EQ(again.data_ptr(), first);
    EXPECT_EQ(again.sum().item<float>(), float(4 * kFloatsPerMiB));
    EXPECT_EQ(torch::mm(torch::eye(3), torch::full({3, 2}, 2.0f)).sum().item<float>(), 12.0f);
}

size_t bytesInUse() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

TEST(TensorBufferCache, KeepsNoMoreThanItsLimitFree) {
    TensorBufferCache::install();
    // Sixty-four bytes past a MiB: a size no other test of this process frees.
    const int64_t floats = kFloatsPerMiB + 16;
    const size_t bufferBytes = size_t(floats) * sizeof(float);
    const size_t count = TensorBufferCache::cachedBytesLimit / bufferBytes + 16;
    const size_t before = bytesInUse();
    std::set<const void *> freed;
    {
        std::vector<torch::Tensor> held;
        for (size_t i = 0; i < count; ++i)
            held.push_back(torch::empty({floats}));
        for (const auto &tensor : held)
            freed.insert(tensor.data_ptr());
    }
    // What the cache keeps is still in use as far as the C library knows: no more than the limit.
    EXPECT_LE(bytesInUse(), before + TensorBufferCache::cachedBytesLimit + (size_t(1) << 20));

    std::vector<torch::Tensor> next;
    size_t reused = 0;
    for (size_t i = 0; i < count; ++i) {
        next.push_back(torch::empty({floats}));
        reused += freed.count(next.back().data_ptr());
    }
    // Buffers the earlier test left in the cache take part of the limit, so only some come back.
    EXPECT_GT(reused, 0u);

    // Small buffers keep LibTorch's own allocator.
    EXPECT_EQ(torch::arange(10).sum().item<int64_t>(), 45);
}

} // namespace
