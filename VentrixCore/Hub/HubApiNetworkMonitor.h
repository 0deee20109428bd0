#pragma once

#include "VentrixCore/Hub/HubApi.h"
#include "VentrixCore/Hub/HubApiNetworkStateActor.h"

#include "platform/net/NetworkMonitor.h"

#include <memory>

namespace ventrix {

/// Watches the machine's network path and keeps the last state it saw. Every hub client owns
/// one; the offline decision reads the process-wide shared one.
class HubApi::NetworkMonitor {
public:
    /// A new monitor; call startMonitoring to begin watching.
    NetworkMonitor();
    ~NetworkMonitor(); ///< stops watching
    NetworkMonitor(const NetworkMonitor &) = delete;
    NetworkMonitor &operator=(const NetworkMonitor &) = delete;

    static std::shared_ptr<NetworkMonitor> create();
    /// The process-wide monitor, created and started on first use.
    static std::shared_ptr<NetworkMonitor> shared();

    /// Installs the path handler again (replacing the previous one) and keeps watching.
    void startMonitoring();

    NetworkStateActor &state() { return state_; }
    const NetworkStateActor &state() const { return state_; }

private:
    NetworkStateActor state_;
    platform::net::NetworkMonitor monitor_;
};

} // namespace ventrix
