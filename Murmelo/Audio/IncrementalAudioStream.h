#pragma once

#include "Murmelo/Audio/IncrementalFileChunk.h"
#include "Murmelo/Audio/IncrementalLoadController.h"
#include "VentrixCore/Core/BlockingQueue.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

namespace murmelo {

/// The chunks of a file being read incrementally, from the producer thread to one consumer.
/// `next` gives the chunks in time order and nothing at the end (or rethrows the producer's error).
/// Cancelling (or destroying) the stream stops the producer, which ends without handing out more.
class IncrementalAudioStream {
public:
    explicit IncrementalAudioStream(int64_t maxBufferedChunks)
        : controller_(std::make_shared<IncrementalLoadController>(maxBufferedChunks)) {}
    ~IncrementalAudioStream() { cancel(); }
    IncrementalAudioStream(const IncrementalAudioStream &) = delete;
    IncrementalAudioStream &operator=(const IncrementalAudioStream &) = delete;

    std::optional<IncrementalFileChunk> next(std::stop_token stop = {}) { return queue_.pop(stop); }

    /// The consumer stops iterating: the producer is stopped (waiting for it to end) and the chunks
    /// it queued but nobody took give their slots back, so no slot stays taken.
    void cancel() {
        queue_.close();
        terminate();
        if (producer_.joinable() && producer_.get_id() != std::this_thread::get_id()) producer_.join();
        releaseUnclaimedChunks();
    }

    const std::shared_ptr<IncrementalLoadController> &controller() const { return controller_; }

private:
    friend class AudioProcessor;

    void terminate() {
        producer_.request_stop();
        controller_->terminate();
    }

    void releaseUnclaimedChunks() {
        while (true) {
            std::optional<IncrementalFileChunk> chunk;
            try {
                chunk = queue_.tryPop();
            } catch (...) {
                return; // drained; the loader's error stays with the queue for `next`
            }
            if (!chunk) return;
            if (chunk->completionSignal) chunk->completionSignal();
        }
    }

    ventrix::BlockingQueue<IncrementalFileChunk> queue_;
    std::shared_ptr<IncrementalLoadController> controller_;
    std::jthread producer_;
};

} // namespace murmelo
