#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace murmelo {

/// Bounds how many chunks of an incremental load are handed out and not yet finished, so that
/// reading never runs far ahead of transcription. The producer takes a slot before it hands out a
/// chunk; the consumer gives it back when done. After `terminate` nobody waits any more.
class IncrementalLoadController {
public:
    explicit IncrementalLoadController(int64_t maxBufferedChunks) : maxBufferedChunks_(maxBufferedChunks) {}

    /// Takes a slot, waiting while every slot is taken; returns at once (taking none) once
    /// terminated. True when a slot was taken: only then is one owed back.
    bool requestChunkSlot();
    /// Gives a slot back; never below zero.
    void releaseChunkSlot();
    /// Marks the load finished and wakes every waiting producer.
    void terminate();

    int64_t maxBufferedChunks() const { return maxBufferedChunks_; }
    int64_t activeChunks() const;
    bool isTerminated() const;

private:
    const int64_t maxBufferedChunks_;
    mutable std::mutex lock_;
    std::condition_variable slotFreed_;
    int64_t activeChunks_ = 0;
    bool isTerminated_ = false;
};

} // namespace murmelo
