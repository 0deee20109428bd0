#pragma once

#include "VentrixCore/Core/UnfairLock.h"

#include <nlohmann/json.hpp>

#include <concepts>
#include <functional>
#include <mutex>
#include <utility>

namespace ventrix {

/// A member value guarded by an `UnfairLock`, for fields of shared objects (for example every
/// field of a transcription result) that tasks update while others read them.
///
/// Accessors behave as in `Protected`: `get()` copies under the lock, `set(v)` replaces under the
/// lock, `modify(fn)` runs an in-place change under one lock hold so concurrent changes are never
/// lost.
///
/// JSON coding is transparent: a `PropertyLock<T>` encodes exactly as its `T` and decodes from
/// exactly what `T` decodes from (no wrapping key); decoding gives a wrapper with a lock of its
/// own, and a decoding error of `T` passes through unchanged. Copies take a snapshot and get a
/// fresh lock.
template <typename T>
class PropertyLock {
public:
    PropertyLock() requires std::default_initializable<T> : value_() {}
    explicit PropertyLock(T initial) : value_(std::move(initial)) {}

    PropertyLock(const PropertyLock &other) : value_(other.get()) {}
    PropertyLock(PropertyLock &&other) : value_(other.take()) {}
    PropertyLock &operator=(const PropertyLock &other) {
        if (this != &other) {
            set(other.get());
        }
        return *this;
    }
    PropertyLock &operator=(PropertyLock &&other) {
        if (this != &other) {
            set(other.take());
        }
        return *this;
    }

    T get() const {
        return lock_.withLock([&]() -> T { return value_; });
    }

    void set(T newValue) {
        lock_.withLock([&] { std::swap(value_, newValue); });
        // The old value, now in `newValue`, is destroyed outside the lock.
    }

    template <typename Fn>
    decltype(auto) modify(Fn &&fn) {
        std::lock_guard guard(lock_);
        return std::invoke(std::forward<Fn>(fn), value_);
    }

    /// Encodes the value while holding the lock, as the bare JSON of `T`.
    void encode(nlohmann::json &json) const {
        std::lock_guard guard(lock_);
        json = value_;
    }

private:
    T take() {
        std::lock_guard guard(lock_);
        return std::move(value_);
    }

    mutable UnfairLock lock_;
    T value_;
};

} // namespace ventrix

namespace nlohmann {

template <typename T>
struct adl_serializer<ventrix::PropertyLock<T>> {
    static void to_json(json &json, const ventrix::PropertyLock<T> &wrapper) { wrapper.encode(json); }

    static ventrix::PropertyLock<T> from_json(const json &json) {
        return ventrix::PropertyLock<T>(json.template get<T>());
    }
};

} // namespace nlohmann
