#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace platform::net {

/// Watches whether the machine has a usable network path: an interface that is up and running,
/// is not the loopback interface, and has an address. Linux has no push notification for this in
/// libc, so the monitor looks at the interface list periodically on its own thread and reports
/// each change (and the first observation) to its handler on that thread.
class NetworkMonitor {
public:
    struct Path {
        bool satisfied = false;   ///< a usable path exists
        bool expensive = false;   ///< not known on this system; always false
        bool constrained = false; ///< not known on this system; always false
        bool operator==(const Path &) const = default;
    };
    using Handler = std::function<void(const Path &)>;

    explicit NetworkMonitor(std::chrono::milliseconds interval = std::chrono::seconds(2));
    ~NetworkMonitor(); ///< stops watching; no handler call runs after it returns
    NetworkMonitor(const NetworkMonitor &) = delete;
    NetworkMonitor &operator=(const NetworkMonitor &) = delete;

    /// Installs the handler (replacing an earlier one) and starts watching if not yet running.
    /// The handler receives the current path shortly after the first start.
    void start(Handler handler);
    void cancel();

    /// Looks at the interfaces now.
    static Path currentPath();

private:
    void run(std::stop_token stop);

    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    Handler handler_;
    bool handlerChanged_ = false;
    std::jthread thread_;
};

} // namespace platform::net
