/*
 * Checks the backend's position reports against the last seek. A report is believed once `longest`
 * has passed, or when it lies between the landing and how far playback can have run since. `shown`
 * puts the landing in place of a report not yet believed, and `settle` ends the check at the first
 * believable report.
 */
#include "QuillonDesk/Services/SeekLanding.h"

#include <cmath>

namespace quillon {

bool SeekLanding::believable(std::int64_t reported, double rate, Clock::time_point now) const {
    if (!landing_ || now - landing_->at >= longest)
        return true;
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - landing_->at).count();
    // Landed at 10000 ms, 500 ms ago, at rate 2: furthest is 10000 + 1000 + 250 = 11250, so a
    // report of 9800 is rejected.
    const auto furthest = landing_->position + std::llround(double(since) * std::fabs(rate)) + leewayMilliseconds;
    return reported >= landing_->position && reported <= furthest;
}

std::int64_t SeekLanding::shown(std::int64_t reported, double rate, Clock::time_point now) const {
    return believable(reported, rate, now) ? reported : landing_->position;
}

void SeekLanding::settle(std::int64_t reported, double rate, Clock::time_point now) {
    if (believable(reported, rate, now))
        landing_.reset();
}

} // namespace quillon
