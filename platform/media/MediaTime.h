#pragma once

#include <compare>
#include <cstdint>

namespace platform::media {

/// A time on a media timeline as a rational number: `value` ticks of 1/`timescale` second.
///
/// Keeping the time rational lets a timeline add pauses and file lengths without drift: a pause
/// of 0.22 s at a time scale of 44100 is exactly 9702 ticks, and a file's length in frames at its
/// own sample rate is exact too.
struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 1;

    /// `seconds` rounded to the nearest tick of `timescale` (which must be positive).
    static MediaTime fromSeconds(double seconds, int32_t timescale);
    double seconds() const { return double(value) / double(timescale); }

    /// The exact sum on the least common time scale of the two; when that scale would not fit,
    /// the sum is rounded to the finer of the two scales.
    friend MediaTime operator+(MediaTime a, MediaTime b);
    MediaTime &operator+=(MediaTime other) { return *this = *this + other; }

    /// Compares the values exactly, whatever their time scales.
    friend bool operator==(MediaTime a, MediaTime b);
    friend std::strong_ordering operator<=>(MediaTime a, MediaTime b);
};

} // namespace platform::media
