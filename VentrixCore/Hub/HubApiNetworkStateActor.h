#pragma once

#include "VentrixCore/Hub/HubApi.h"

#include "platform/net/NetworkMonitor.h"

#include <mutex>

namespace ventrix {

/// The last network state a monitor saw. It reads as connected until the first update, so a
/// decision taken before then is online (an unreachable hub then shows as request errors).
class HubApi::NetworkStateActor {
public:
    void update(const platform::net::NetworkMonitor::Path &path);
    /// Offline when there is no usable path, unless CI_DISABLE_NETWORK_MONITOR is exactly "1"
    /// (read at each call).
    bool shouldUseOfflineMode() const;

    bool isConnected() const;
    bool isExpensive() const;
    bool isConstrained() const;

private:
    mutable std::mutex mutex_;
    bool isConnected_ = true;
    bool isExpensive_ = false;
    bool isConstrained_ = false;
};

} // namespace ventrix
