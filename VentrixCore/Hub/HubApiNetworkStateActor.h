#pragma once

#include "VentrixCore/Hub/HubApi.h"

#include "platform/net/NetworkMonitor.h"

#include <mutex>

namespace ventrix {

/// The last network state a monitor saw. Its fields read as connected until the first update.
class HubApi::NetworkStateActor {
public:
    void update(const platform::net::NetworkMonitor::Path &path);
    /// Offline when there is no usable path, unless CI_DISABLE_NETWORK_MONITOR is exactly "1"
    /// (read at each call). Before the monitor's first report the interfaces are asked directly:
    /// a process that starts without a network and snapshots at once must not take the online
    /// road and fail on a cache that would have served it.
    bool shouldUseOfflineMode() const;

    bool isConnected() const;
    bool isExpensive() const;
    bool isConstrained() const;

private:
    mutable std::mutex mutex_;
    bool isConnected_ = true;
    bool isExpensive_ = false;
    bool isConstrained_ = false;
    bool hasReported_ = false;
};

} // namespace ventrix
