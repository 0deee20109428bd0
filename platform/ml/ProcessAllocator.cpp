#include "platform/ml/ProcessAllocator.h"

#include "platform/ml/TensorBufferCache.h"

#include <malloc.h>

namespace platform::ml {

bool ProcessAllocator::applyModelCallSettings() {
    // Setting either limit also stops the allocator from moving them on its own.
    const bool mapped = mallopt(M_MMAP_THRESHOLD, int(mappedAboveBytes)) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, int(trimAboveBytes)) == 1;
    TensorBufferCache::install();
    return mapped && trimmed;
}

void ProcessAllocator::releaseFreeMemory() { malloc_trim(0); }

} // namespace platform::ml
