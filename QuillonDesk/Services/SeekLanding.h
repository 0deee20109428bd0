#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quillon {

/// Keeps a position from before a seek from showing after it.
///
/// Qt 6.4's FFmpeg backend sets its clock to a seek's position before its sound renderer hears of
/// the seek: one more report of the renderer, made from the time before the seek, can put the
/// clock back there, and the player's position reads it until the renderer's next turn (on a busy
/// machine, a tenth of a second and more). The playhead would jump back to where it was, then on
/// to where it was dropped. After a seek the position shown is the seek's own until the backend
/// reports one that playback can have reached from it, or for `longest` at most.
class SeekLanding {
public:
    using Clock = std::chrono::steady_clock;

    /// How long the backend's reports are checked after a seek: far longer than a renderer's turn,
    /// short enough that a backend that lands elsewhere (a seek past its own end) is soon believed.
    static constexpr std::chrono::milliseconds longest{2000};
    /// How far a report may run ahead of the wall clock since the seek: the sound output's reports
    /// come in steps.
    static constexpr std::int64_t leewayMilliseconds = 250;

    /// A seek moved playback to `position` (milliseconds) at `now`.
    void land(std::int64_t position, Clock::time_point now) { landing_ = Landing{position, now}; }
    /// The media was loaded or built again: nothing is checked.
    void forget() { landing_.reset(); }

    /// The position to show for the backend's `reported` one, read at `now` while playing at `rate`.
    std::int64_t shown(std::int64_t reported, double rate, Clock::time_point now) const;
    /// Ends the check once the backend reports a position playback can have reached, or after
    /// `longest`.
    void settle(std::int64_t reported, double rate, Clock::time_point now);

private:
    struct Landing {
        std::int64_t position;
        Clock::time_point at;
    };

    bool believable(std::int64_t reported, double rate, Clock::time_point now) const;

    std::optional<Landing> landing_;
};

} // namespace quillon
