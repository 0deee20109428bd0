/*
 * Compares and adds rational media times: comparison cross-multiplies in 128 bits, and addition
 * moves both terms to a shared scale, falling back to rounding through seconds when that scale
 * exceeds 32 bits.
 */
#include "platform/media/MediaTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace platform::media {

namespace {

// a/b compared with c/d exactly: both scales are positive, and the products fit in 128 bits.
std::strong_ordering compare(MediaTime a, MediaTime b) {
    const __int128 left = __int128(a.value) * b.timescale;
    const __int128 right = __int128(b.value) * a.timescale;
    return left <=> right;
}

} // namespace

MediaTime MediaTime::fromSeconds(double seconds, int32_t timescale) {
    // Rounds to the nearest tick, halves away from zero.
    return {int64_t(std::llround(seconds * double(timescale))), timescale};
}

MediaTime operator+(MediaTime a, MediaTime b) {
    if (a.timescale == b.timescale) return {a.value + b.value, a.timescale};
    // For scales 44100 and 48000 the common scale is 7056000, so one tick of each sums to 160 +
    // 147 = 307 ticks.
    const int64_t common = std::lcm(int64_t(a.timescale), int64_t(b.timescale));
    if (common <= std::numeric_limits<int32_t>::max()) {
        return {a.value * (common / a.timescale) + b.value * (common / b.timescale), int32_t(common)};
    }
    const int32_t finer = std::max(a.timescale, b.timescale);
    return MediaTime::fromSeconds(a.seconds() + b.seconds(), finer);
}

bool operator==(MediaTime a, MediaTime b) { return compare(a, b) == std::strong_ordering::equal; }

std::strong_ordering operator<=>(MediaTime a, MediaTime b) { return compare(a, b); }

} // namespace platform::media
