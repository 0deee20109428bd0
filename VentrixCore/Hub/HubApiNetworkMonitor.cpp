#include "VentrixCore/Hub/HubApiNetworkMonitor.h"

namespace ventrix {

HubApi::NetworkMonitor::NetworkMonitor() = default;

HubApi::NetworkMonitor::~NetworkMonitor() { monitor_.cancel(); }

std::shared_ptr<HubApi::NetworkMonitor> HubApi::NetworkMonitor::create() {
    auto monitor = std::make_shared<NetworkMonitor>();
    monitor->startMonitoring();
    return monitor;
}

std::shared_ptr<HubApi::NetworkMonitor> HubApi::NetworkMonitor::shared() {
    static const std::shared_ptr<NetworkMonitor> instance = create();
    return instance;
}

void HubApi::NetworkMonitor::startMonitoring() {
    // The handler runs on the platform monitor's thread, which the destructor stops and joins
    // before the state goes away, so the state outlives every update.
    monitor_.start([state = &state_](const platform::net::NetworkMonitor::Path &path) { state->update(path); });
}

} // namespace ventrix
