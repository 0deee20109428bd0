#pragma once

#include <chrono>

namespace quillon {

/// Tells playback that moves from playback that only says it plays.
///
/// Qt 6.4's FFmpeg backend takes its clock from the sound output: the position moves as the output
/// reports the sound it has played (for media without sound, as the video output shows pictures).
/// While nothing takes the media's sound (there is no output, or the sound server stops taking the
/// stream) or nothing arrives from the media file, the clock runs on a thousandth of real time,
/// and the player reports neither an error nor a stalled status: the bar would say "playing" while
/// nothing moves. The watch compares the position with the wall clock while playback is asked for.
///
/// A standstill may be one the player can end itself by waking its decoder (`watchAfterNudge`):
/// the watch then tells a second standstill without movement between from a first one.
class PlaybackStandstill {
public:
    using Clock = std::chrono::steady_clock;

    enum class Verdict {
        /// Playing and moving, or too soon to tell.
        moving,
        /// Stood still for the limit: the watch ends.
        standingStill,
        /// Stood still for the limit again since the last nudge, without moving between.
        standingStillAfterNudge,
    };

    /// How long the position may stand still. The sound server's own reports come in steps: at
    /// the start of playback the position stands for a second and a half now and then on an idle
    /// machine, longer on a busy one.
    static constexpr std::chrono::milliseconds defaultLimit{8000};
    /// Less than this counts as standing still: a stalled clock creeps about 8 ms in the limit,
    /// while the slowest playback (half speed) moves 4 s in it.
    static constexpr double leastMovement = 0.05;

    explicit PlaybackStandstill(std::chrono::milliseconds limit = defaultLimit) : limit_(limit) {}

    /// Playback is asked for from `position` at `now` (started, resumed, or moved by a seek).
    void watch(double position, Clock::time_point now);
    /// The player was nudged at `now` after a standstill at `position`, and is watched again: a
    /// standstill before it moves is `standingStillAfterNudge`.
    void watchAfterNudge(double position, Clock::time_point now);
    /// Playback is no longer asked for: paused, ended or failed.
    void forget() { watching_ = false; }
    bool isWatching() const { return watching_; }

    /// What `position`, read at `now`, says of the playback being watched.
    Verdict observe(double position, Clock::time_point now);

private:
    std::chrono::milliseconds limit_;
    bool watching_ = false;
    bool nudged_ = false;
    double mark_ = 0;
    Clock::time_point since_{};
};

} // namespace quillon
