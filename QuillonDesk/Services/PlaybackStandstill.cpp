#include "QuillonDesk/Services/PlaybackStandstill.h"

namespace quillon {

void PlaybackStandstill::watch(double position, Clock::time_point now) {
    watching_ = true;
    mark_ = position;
    since_ = now;
}

void PlaybackStandstill::watchAfterRestart(double position, Clock::time_point now) {
    watch(position, now);
    restarted_ = true;
}

PlaybackStandstill::Verdict PlaybackStandstill::observe(double position, Clock::time_point now) {
    if (!watching_)
        return Verdict::moving;
    if (position >= mark_ + leastMovement) {
        mark_ = position;
        since_ = now;
        restarted_ = false;
        return Verdict::moving;
    }
    if (now - since_ < limit_)
        return Verdict::moving;
    if (!restarted_) {
        restarted_ = true;
        since_ = now;
        return Verdict::restart;
    }
    restarted_ = false;
    watching_ = false;
    return Verdict::stop;
}

} // namespace quillon
