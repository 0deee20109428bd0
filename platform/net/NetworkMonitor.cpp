/*
 * Checks the interface list on a background jthread and reports the path to the installed handler.
 * start and the thread share the handler and a changed flag under the mutex. The thread copies the
 * handler under the lock and calls it outside the lock: on the first check, on each change of the
 * path, and after a new handler is installed. cancel stops and joins the thread.
 */
#include "platform/net/NetworkMonitor.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace platform::net {

NetworkMonitor::NetworkMonitor(std::chrono::milliseconds interval) : interval_(interval) {}

NetworkMonitor::~NetworkMonitor() { cancel(); }

NetworkMonitor::Path NetworkMonitor::currentPath() {
    Path path;
    ifaddrs *list = nullptr;
    // If the interface list cannot be read, the path is reported as not satisfied.
    if (getifaddrs(&list) != 0) return path;
    for (ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr) continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const unsigned flags = entry->ifa_flags;
        // One interface that is up, running and not loopback, with an IPv4 or IPv6 address, is
        // enough.
        if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK)) {
            path.satisfied = true;
            break;
        }
    }
    freeifaddrs(list);
    return path;
}

void NetworkMonitor::start(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    // Setting the flag makes the thread pass the current path to the new handler even when the
    // path has not changed.
    handlerChanged_ = true;
    if (!thread_.joinable()) {
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    wake_.notify_all();
}

void NetworkMonitor::cancel() {
    if (thread_.joinable()) {
        thread_.request_stop();
        wake_.notify_all();
        thread_.join();
    }
}

void NetworkMonitor::run(std::stop_token stop) {
    std::optional<Path> last;
    while (!stop.stop_requested()) {
        const Path path = currentPath();
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            // The handler is copied only when there is something to report; calling it after the
            // lock is released keeps a slow handler from blocking start.
            if (!last || *last != path || handlerChanged_) {
                handler = handler_;
                handlerChanged_ = false;
            }
        }
        last = path;
        if (handler) handler(path);
        std::unique_lock lock(mutex_);
        // The wait ends after the interval, on a stop request, or when start sets handlerChanged_.
        wake_.wait_for(lock, stop, interval_, [this] { return handlerChanged_; });
    }
}

} // namespace platform::net
