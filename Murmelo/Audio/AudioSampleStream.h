#pragma once

#include "VentrixCore/Core/BlockingQueue.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace murmelo {

/// A stream of captured sample buffers from the capture thread to one consumer. The consumer
/// takes buffers with `next`; when either side ends the stream (the producer with `finish`, the
/// consumer with `cancel` or by dropping it), the termination action runs once: for live capture
/// it stops the capture.
///
/// The producer pushes through `sink()`, which shares only the queue: the capture thread never
/// holds the stream itself, so the consumer's last reference always ends it on the consumer's own
/// thread, and capture has stopped by the time that reference is gone.
class AudioSampleStream {
public:
    explicit AudioSampleStream(std::function<void()> onTermination = nullptr) : onTermination_(std::move(onTermination)) {}
    ~AudioSampleStream() { cancel(); }
    AudioSampleStream(const AudioSampleStream &) = delete;
    AudioSampleStream &operator=(const AudioSampleStream &) = delete;

    /// The next buffer; nothing once the stream has ended normally; rethrows the error it ended with.
    std::optional<std::vector<float>> next(std::stop_token stop = {}) { return queue_->pop(stop); }

    // Producer side (the continuation).
    void yield(std::vector<float> samples) { queue_->push(std::move(samples)); }
    void finish(std::exception_ptr error = nullptr) {
        queue_->close(error);
        terminate();
    }

    /// A producer callback that keeps only the queue alive; buffers after the end are dropped.
    std::function<void(const std::vector<float> &)> sink() const {
        return [queue = queue_](const std::vector<float> &samples) { queue->push(samples); };
    }

    /// The consumer stops listening.
    void cancel() {
        queue_->close();
        terminate();
    }

    void setTerminationAction(std::function<void()> action) {
        std::lock_guard guard(lock_);
        onTermination_ = std::move(action);
    }

private:
    void terminate() {
        std::function<void()> action;
        {
            std::lock_guard guard(lock_);
            action = std::move(onTermination_);
            onTermination_ = nullptr;
        }
        if (action) action();
    }

    std::shared_ptr<ventrix::BlockingQueue<std::vector<float>>> queue_ = std::make_shared<ventrix::BlockingQueue<std::vector<float>>>();
    std::mutex lock_;
    std::function<void()> onTermination_;
};

} // namespace murmelo
