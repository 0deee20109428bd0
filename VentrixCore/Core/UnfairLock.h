#pragma once

#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

namespace ventrix {

/// A non-recursive mutex object shared by reference: every holder of the same `UnfairLock`
/// shares one lock.
///
/// `withLock(fn)` runs `fn` while holding the lock and releases it on every exit, normal or
/// thrown; `fn`'s result is returned and its exception reaches the caller unchanged. `fn` must
/// not take the same lock again. The type also meets the standard Lockable requirements, so it
/// works with `std::lock_guard` and `std::unique_lock`.
class UnfairLock {
public:
    UnfairLock() = default;
    UnfairLock(const UnfairLock &) = delete;
    UnfairLock &operator=(const UnfairLock &) = delete;

    template <typename Fn>
    decltype(auto) withLock(Fn &&fn) {
        std::lock_guard guard(mutex_);
        return std::invoke(std::forward<Fn>(fn));
    }

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

private:
    std::mutex mutex_;
};

} // namespace ventrix
