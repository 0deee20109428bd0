#pragma once

#include <concepts>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

namespace ventrix {

/// One value guarded by its own lock, for state that several threads read and write.
///
/// - `get()` copies the value under the lock and returns the copy; no reference into the guarded
///   storage escapes.
/// - `set(v)` replaces the value under the lock; the old value is destroyed after the lock is
///   released.
/// - `modify(fn)` runs `fn(T&)` on the stored value under one hold of the lock and returns what
///   `fn` returns. A read-modify-write (append to a vector, bump a counter) is therefore atomic:
///   two threads modifying at once never lose either change. `fn` must not touch this object.
///
/// Copying a `Protected` copies a snapshot of the value into a new, independent wrapper with a
/// lock of its own.
template <typename T>
class Protected {
public:
    Protected() requires std::default_initializable<T> : value_() {}
    explicit Protected(T initial) : value_(std::move(initial)) {}

    Protected(const Protected &other) : value_(other.get()) {}
    Protected(Protected &&other) : value_(other.take()) {}
    Protected &operator=(const Protected &other) {
        if (this != &other) {
            set(other.get());
        }
        return *this;
    }
    Protected &operator=(Protected &&other) {
        if (this != &other) {
            set(other.take());
        }
        return *this;
    }

    T get() const {
        std::lock_guard guard(mutex_);
        return value_;
    }

    void set(T newValue) {
        {
            std::lock_guard guard(mutex_);
            std::swap(value_, newValue);
        }
        // `newValue` now holds the old value and is destroyed here, outside the lock.
    }

    template <typename Fn>
    decltype(auto) modify(Fn &&fn) {
        std::lock_guard guard(mutex_);
        return std::invoke(std::forward<Fn>(fn), value_);
    }

private:
    T take() {
        std::lock_guard guard(mutex_);
        return std::move(value_);
    }

    mutable std::mutex mutex_;
    T value_;
};

} // namespace ventrix
