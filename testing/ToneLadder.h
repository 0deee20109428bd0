#pragma once

#include <optional>
#include <span>
#include <vector>

namespace testsupport {

/// Sound whose pitch tells the time: second k of it is a sine tone of 400 + 100·k Hz. A test that
/// hears a stretch of it (played, copied, captured from a sound server) knows which second of the
/// media the stretch came from.
struct ToneLadder {
    /// `seconds` seconds of the ladder, mono, at `sampleRate`.
    static std::vector<float> make(int seconds, int sampleRate);
    /// The pitch of second `k`.
    static double frequencyOf(int second);
    /// The second of a ladder of `seconds` seconds whose tone carries at least 80 % of the power of
    /// `samples` (mono, at `sampleRate`, best a tenth of a second or more); none for silence and for a
    /// stretch that mixes two seconds or something else.
    static std::optional<int> secondHeard(std::span<const float> samples, int sampleRate, int seconds);
};

} // namespace testsupport
