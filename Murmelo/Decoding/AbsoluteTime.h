#pragma once

#include <chrono>

namespace murmelo {

/// Seconds on the wall clock; the run's start and its first token are measured on it.
inline double absoluteTime() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

/// Seconds on the monotonic clock, for durations.
inline double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace murmelo
