/*
 * Counts taken chunk slots under one mutex; a condition variable wakes producers when a slot is
 * freed or the load terminates.
 */
#include "Murmelo/Audio/IncrementalLoadController.h"

namespace murmelo {

bool IncrementalLoadController::requestChunkSlot() {
    std::unique_lock guard(lock_);
    slotFreed_.wait(guard, [&] { return isTerminated_ || activeChunks_ < maxBufferedChunks_; });
    // Termination wins even when a slot is free, so no slot is taken after terminate.
    if (isTerminated_) return false;
    ++activeChunks_;
    return true;
}

void IncrementalLoadController::releaseChunkSlot() {
    {
        std::lock_guard guard(lock_);
        // A release with no slot taken changes nothing and wakes nobody.
        if (activeChunks_ < 1) return;
        --activeChunks_;
    }
    slotFreed_.notify_one();
}

void IncrementalLoadController::terminate() {
    {
        std::lock_guard guard(lock_);
        isTerminated_ = true;
    }
    slotFreed_.notify_all();
}

int64_t IncrementalLoadController::activeChunks() const {
    std::lock_guard guard(lock_);
    return activeChunks_;
}

bool IncrementalLoadController::isTerminated() const {
    std::lock_guard guard(lock_);
    return isTerminated_;
}

} // namespace murmelo
