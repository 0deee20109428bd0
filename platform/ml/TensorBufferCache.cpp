#include "platform/ml/TensorBufferCache.h"

#include <c10/core/CPUAllocator.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace platform::ml {

namespace {

// LibTorch's vector kernels rely on its buffers' 64-byte alignment. The same 64 bytes in front of
// each buffer hold its size, so that giving it back needs no lookup; the buffer is its own context,
// as LibTorch's raw allocation calls require.
constexpr std::size_t kHeaderBytes = 64;

class CachingAllocator final : public c10::Allocator {
  public:
    c10::DataPtr allocate(std::size_t bytes) const override {
        std::byte *data =
            bytes >= TensorBufferCache::smallestCachedBytes ? static_cast<std::byte *>(take(bytes)) : nullptr;
        if (!data) {
            void *block = nullptr;
            if (posix_memalign(&block, kHeaderBytes, kHeaderBytes + bytes) != 0) throw std::bad_alloc();
            *static_cast<std::size_t *>(block) = bytes;
            data = static_cast<std::byte *>(block) + kHeaderBytes;
        }
        return {data, data, &CachingAllocator::giveBack, c10::Device(c10::DeviceType::CPU)};
    }

    c10::DeleterFnPtr raw_deleter() const override { return &CachingAllocator::giveBack; }

    static CachingAllocator *instance;

  private:
    static void giveBack(void *data) {
        if (!data) return;
        void *block = static_cast<std::byte *>(data) - kHeaderBytes;
        const std::size_t bytes = *static_cast<std::size_t *>(block);
        if (bytes >= TensorBufferCache::smallestCachedBytes) {
            const std::lock_guard lock(instance->mutex_);
            if (instance->cachedBytes_ + bytes <= TensorBufferCache::cachedBytesLimit) {
                instance->free_[bytes].push_back(data);
                instance->cachedBytes_ += bytes;
                return;
            }
        }
        std::free(block);
    }

    void *take(std::size_t bytes) const {
        const std::lock_guard lock(mutex_);
        const auto found = free_.find(bytes);
        if (found == free_.end() || found->second.empty()) return nullptr;
        void *data = found->second.back();
        found->second.pop_back();
        cachedBytes_ -= bytes;
        return data;
    }

    mutable std::mutex mutex_;
    mutable std::unordered_map<std::size_t, std::vector<void *>> free_;
    mutable std::size_t cachedBytes_ = 0;
};

CachingAllocator *CachingAllocator::instance = nullptr;

} // namespace

void TensorBufferCache::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Never destroyed: tensors may still be freed while the process exits.
        CachingAllocator::instance = new CachingAllocator();
        c10::SetCPUAllocator(CachingAllocator::instance, /*priority=*/1);
    });
}

} // namespace platform::ml
