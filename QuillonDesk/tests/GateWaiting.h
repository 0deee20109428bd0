#pragma once

#include "VentrixCore/Core/Cancellation.h"

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

namespace quillon::tests {

/// Waits (polling, so a loaded machine only makes it slower) until `open` is set or `stop` asked;
/// throws the cancellation then.
inline void waitForGate(const std::atomic<bool> &open, std::stop_token stop) {
    while (!open) {
        ventrix::throwIfCancelled(stop);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace quillon::tests
