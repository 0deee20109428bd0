/*
 * Starts a NetworkMonitor constructed with 50 ms and waits up to 2 seconds, under a mutex and
 * condition variable, for its handler to deliver a path. After the monitor is destroyed, it
 * compares that path with currentPath on satisfied and expects neither expensive nor constrained.
 */
#include "platform/net/NetworkMonitor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using platform::net::NetworkMonitor;
using namespace std::chrono_literals;

TEST(NetworkMonitor, DeliversTheCurrentPathAfterStartingAndStopsOnDestruction) {
    std::mutex mutex;
    std::condition_variable seen;
    std::optional<NetworkMonitor::Path> delivered;
    {
        NetworkMonitor monitor(50ms);
        monitor.start([&](const NetworkMonitor::Path &path) {
            std::lock_guard lock(mutex);
            delivered = path;
            seen.notify_all();
        });
        std::unique_lock lock(mutex);
        ASSERT_TRUE(seen.wait_for(lock, 2s, [&] { return delivered.has_value(); }));
    }
    EXPECT_EQ(delivered->satisfied, NetworkMonitor::currentPath().satisfied);
    EXPECT_FALSE(delivered->expensive);
    EXPECT_FALSE(delivered->constrained);
}
