#pragma once

#include <atomic>
#include <memory>

namespace ventrix {

/// Holds one weak reference, so an object can be handed to callbacks and other threads without
/// keeping it alive. The owner holds the object in a `std::shared_ptr`; `value()` gives a strong
/// reference while the object lives and null once it is gone. Reads and writes are atomic.
template <typename T>
class WeakSendableWrapper {
public:
    explicit WeakSendableWrapper(const std::shared_ptr<T> &object) : value_(std::weak_ptr<T>(object)) {}
    WeakSendableWrapper(const WeakSendableWrapper &other) : value_(other.value_.load()) {}
    WeakSendableWrapper &operator=(const WeakSendableWrapper &other) {
        value_.store(other.value_.load());
        return *this;
    }

    /// A strong reference to the object, or null once the last owner released it.
    std::shared_ptr<T> value() const { return value_.load().lock(); }

    /// Replaces the weak reference; null clears it.
    void setValue(const std::shared_ptr<T> &object) { value_.store(std::weak_ptr<T>(object)); }

private:
    std::atomic<std::weak_ptr<T>> value_;
};

} // namespace ventrix
