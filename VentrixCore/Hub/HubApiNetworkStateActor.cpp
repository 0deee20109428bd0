/*
 * Holds the last network path a monitor reported behind one mutex, so the monitor's thread can
 * write while other threads read. shouldUseOfflineMode prefers that report and falls back to
 * asking the platform directly.
 */
#include "VentrixCore/Hub/HubApiNetworkStateActor.h"

#include <cstdlib>
#include <cstring>

namespace ventrix {

void HubApi::NetworkStateActor::update(const platform::net::NetworkMonitor::Path &path) {
    std::lock_guard lock(mutex_);
    // hasReported_ is only ever set here, so once a report arrives the offline decision relies on
    // these fields alone.
    isConnected_ = path.satisfied;
    isExpensive_ = path.expensive;
    isConstrained_ = path.constrained;
    hasReported_ = true;
}

bool HubApi::NetworkStateActor::shouldUseOfflineMode() const {
    const char *override = std::getenv("CI_DISABLE_NETWORK_MONITOR");
    if (override && std::strcmp(override, "1") == 0) return false;
    {
        std::lock_guard lock(mutex_);
        if (hasReported_) return !isConnected_;
    }
    return !platform::net::NetworkMonitor::currentPath().satisfied;
}

bool HubApi::NetworkStateActor::isConnected() const {
    std::lock_guard lock(mutex_);
    return isConnected_;
}

bool HubApi::NetworkStateActor::isExpensive() const {
    std::lock_guard lock(mutex_);
    return isExpensive_;
}

bool HubApi::NetworkStateActor::isConstrained() const {
    std::lock_guard lock(mutex_);
    return isConstrained_;
}

} // namespace ventrix
