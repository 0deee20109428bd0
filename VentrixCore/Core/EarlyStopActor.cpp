/*
 * Each method holds the actor's mutex for its whole body, so setting, reading and taking a run's
 * flag never interleave with one another.
 */
#include "VentrixCore/Core/EarlyStopActor.h"

namespace ventrix {

void EarlyStopActor::setShouldStop(bool shouldStop, const UUID &run) {
    std::lock_guard guard(mutex_);
    shouldStop_[run] = shouldStop;
}

bool EarlyStopActor::shouldStop(const UUID &run) const {
    std::lock_guard guard(mutex_);
    auto found = shouldStop_.find(run);
    // A run with no entry reads as false, the same as a stored false.
    return found != shouldStop_.end() && found->second;
}

std::optional<bool> EarlyStopActor::removeShouldStop(const UUID &run) {
    std::lock_guard guard(mutex_);
    auto found = shouldStop_.find(run);
    if (found == shouldStop_.end()) {
        return std::nullopt;
    }
    bool flag = found->second;
    shouldStop_.erase(found);
    return flag;
}

} // namespace ventrix
