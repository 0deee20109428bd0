#pragma once

#include <chrono>
#include <exception>
#include <stop_token>

namespace ventrix {

/// Thrown when cooperative cancellation stops a long operation.
///
/// Callers catch it apart from real failures: a cancelled operation is never shown to the user as
/// an error. Every blocking operation that takes a `std::stop_token` reports its cancellation with
/// this exception (directly or through `throwIfCancelled`).
class CancellationError : public std::exception {
public:
    const char *what() const noexcept override;
};

/// Throws `CancellationError` when a stop has been requested on `token`.
/// A token without a stop state (default-constructed) never cancels.
void throwIfCancelled(const std::stop_token &token);

/// Waits for `delay` unless a stop is requested on `token` first, which ends the wait at once
/// with `CancellationError`. For back-offs and polling that must not hold up a cancellation.
void sleepUnlessCancelled(std::chrono::milliseconds delay, const std::stop_token &token);

/// True when `error` holds a `CancellationError`; false for any other exception and for null.
bool isCancellation(const std::exception_ptr &error) noexcept;

} // namespace ventrix
