#include "QuillonDesk/Services/PlaybackStandstill.h"

namespace quillon {

void PlaybackStandstill::watch(double position, Clock::time_point now) {
    watching_ = true;
    mark_ = position;
    since_ = now;
}

PlaybackStandstill::Verdict PlaybackStandstill::observe(double position, Clock::time_point now) {
    if (!watching_)
        return Verdict::moving;
    if (position >= mark_ + leastMovement) {
        mark_ = position;
        since_ = now;
        return Verdict::moving;
    }
    if (now - since_ < limit_)
        return Verdict::moving;
    watching_ = false;
    return Verdict::standingStill;
}

} // namespace quillon
