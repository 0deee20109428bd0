#pragma once

#include "VentrixCore/Core/Cancellation.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace ventrix {

/// A closable multi-producer, multi-consumer queue that carries a stream of values between
/// threads and, optionally, the error that ended the stream.
///
/// - `push` appends a value; with a capacity set it waits while the queue is full.
/// - `pop` waits for a value. Once the queue is closed and every queued value has been taken,
///   `pop` returns `std::nullopt` after a plain `close()`, or rethrows the error given to
///   `close(error)` (on every later call too). Values pushed before the close are never lost.
/// - The overloads taking a `std::stop_token` stop waiting when a stop is requested and throw
///   `CancellationError`.
///
/// Closing is idempotent: the first close decides whether the stream ended with an error.
template <typename T>
class BlockingQueue {
public:
    /// `capacity` 0 means unbounded; otherwise `push` waits while `capacity` values are queued.
    explicit BlockingQueue(std::size_t capacity = 0) : capacity_(capacity) {}

    BlockingQueue(const BlockingQueue &) = delete;
    BlockingQueue &operator=(const BlockingQueue &) = delete;

    /// Appends `value`, waiting while the queue is full. Returns false (and drops the value) when
    /// the queue is closed, before or while waiting.
    bool push(T value) { return push(std::move(value), std::stop_token()); }

    /// As `push`, but throws `CancellationError` when `stop` is requested while waiting for room.
    bool push(T value, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        if (capacity_ != 0) {
            bool ready = changed_.wait(lock, stop, [&] { return closed_ || items_.size() < capacity_; });
            if (!ready) {
                throw CancellationError();
            }
        }
        if (closed_) {
            return false;
        }
        items_.push_back(std::move(value));
        lock.unlock();
        changed_.notify_all();
        return true;
    }

    /// Appends `value` only when there is room right now; false when full or closed.
    bool tryPush(T value) {
        std::unique_lock lock(mutex_);
        if (closed_ || (capacity_ != 0 && items_.size() >= capacity_)) {
            return false;
        }
        items_.push_back(std::move(value));
        lock.unlock();
        changed_.notify_all();
        return true;
    }

    /// Takes the next value, waiting for one. `std::nullopt` when closed and drained; rethrows the
    /// closing error instead when there was one.
    std::optional<T> pop() { return pop(std::stop_token()); }

    /// As `pop`, but throws `CancellationError` when `stop` is requested while waiting.
    std::optional<T> pop(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        bool ready = changed_.wait(lock, stop, [&] { return closed_ || !items_.empty(); });
        if (!ready) {
            throw CancellationError();
        }
        return takeLocked(lock);
    }

    /// Takes a value only when one is queued right now. `std::nullopt` when empty; when closed and
    /// drained with an error, rethrows it.
    std::optional<T> tryPop() {
        std::unique_lock lock(mutex_);
        if (items_.empty() && !closed_) {
            return std::nullopt;
        }
        return takeLocked(lock);
    }

    /// Ends the stream normally; consumers drain what is queued and then get `std::nullopt`.
    void close() { close(nullptr); }

    /// Ends the stream with `error` (null means a normal end); consumers drain what is queued
    /// and then get the error rethrown.
    void close(std::exception_ptr error) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return;
            }
            closed_ = true;
            error_ = std::move(error);
        }
        changed_.notify_all();
    }

    bool isClosed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    std::optional<T> takeLocked(std::unique_lock<std::mutex> &lock) {
        if (items_.empty()) {
            // Closed and drained.
            std::exception_ptr error = error_;
            lock.unlock();
            if (error) {
                std::rethrow_exception(error);
            }
            return std::nullopt;
        }
        std::optional<T> value(std::move(items_.front()));
        items_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return value;
    }

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<T> items_;
    std::size_t capacity_;
    bool closed_ = false;
    std::exception_ptr error_;
};

} // namespace ventrix
