#include "QuillonDesk/Services/PlaybackStandstill.h"

namespace quillon {

void PlaybackStandstill::watch(double position, Clock::time_point now) {
    watching_ = true;
    nudged_ = false;
    mark_ = position;
    since_ = now;
}

void PlaybackStandstill::watchAfterNudge(double position, Clock::time_point now) {
    watch(position, now);
    nudged_ = true;
}

PlaybackStandstill::Verdict PlaybackStandstill::observe(double position, Clock::time_point now) {
    if (!watching_)
        return Verdict::moving;
    if (position >= mark_ + leastMovement) {
        mark_ = position;
        since_ = now;
        nudged_ = false;
        return Verdict::moving;
    }
    if (now - since_ < limit_)
        return Verdict::moving;
    watching_ = false;
    return nudged_ ? Verdict::standingStillAfterNudge : Verdict::standingStill;
}

} // namespace quillon
