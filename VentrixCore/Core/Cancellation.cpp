/*
 * Implements the cancellation helpers: the error's message, a check that throws on a requested
 * stop, a stop-aware sleep, and a test of an exception pointer for cancellation.
 */
#include "VentrixCore/Core/Cancellation.h"

#include <condition_variable>
#include <mutex>

namespace ventrix {

const char *CancellationError::what() const noexcept { return "The operation was cancelled."; }

void throwIfCancelled(const std::stop_token &token) {
    if (token.stop_requested()) {
        throw CancellationError();
    }
}

void sleepUnlessCancelled(std::chrono::milliseconds delay, const std::stop_token &token) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is always false, so the wait ends only on timeout or a stop request; the check
    // afterward tells the two apart.
    wake.wait_for(lock, token, delay, [] { return false; });
    throwIfCancelled(token);
}

bool isCancellation(const std::exception_ptr &error) noexcept {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace ventrix
