#pragma once

#include "VentrixCore/Core/BlockingQueue.h"

#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace murmelo {

/// A stream of captured sample buffers from the capture thread to one consumer. The consumer
/// takes buffers with `next`; when either side ends the stream (the producer with `finish`, the
/// consumer with `cancel` or by dropping it), the termination action runs once: for live capture
/// it stops the capture.
class AudioSampleStream {
public:
    explicit AudioSampleStream(std::function<void()> onTermination = nullptr) : onTermination_(std::move(onTermination)) {}
    ~AudioSampleStream() { cancel(); }
    AudioSampleStream(const AudioSampleStream &) = delete;
    AudioSampleStream &operator=(const AudioSampleStream &) = delete;

    /// The next buffer; nothing once the stream has ended normally; rethrows the error it ended with.
    std::optional<std::vector<float>> next(std::stop_token stop = {}) { return queue_.pop(stop); }

    // Producer side (the continuation).
    void yield(std::vector<float> samples) { queue_.push(std::move(samples)); }
    void finish(std::exception_ptr error = nullptr) {
        queue_.close(error);
        terminate();
    }

    /// The consumer stops listening.
    void cancel() {
        queue_.close();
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

    ventrix::BlockingQueue<std::vector<float>> queue_;
    std::mutex lock_;
    std::function<void()> onTermination_;
};

} // namespace murmelo
