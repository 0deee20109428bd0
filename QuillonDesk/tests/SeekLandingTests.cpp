/*
 * Table-driven tests of SeekLanding. After land() to a target, each backend report is passed
 * through settle() and then shown() at a time after the seek. The target stays on screen until a
 * report plausibly reached from it arrives or enough time passes. Without a seek, or after
 * forget(), reports are shown unchanged.
 */
#include "QuillonDesk/Services/SeekLanding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillon;
using namespace std::chrono_literals;

TEST(SeekLanding, ShowsTheSeeksPositionUntilTheBackendReportsOneReachedFromIt) {
    /// A report of the backend, read `at` milliseconds after a seek to 15500 ms, as the player's
    /// ticks read it: settled first, then shown.
    struct Read {
        int at;
        std::int64_t reported;
        std::int64_t shown;
        double rate = 1.0;
    };
    struct Case {
        std::string name;
        std::vector<Read> reads;
    };
    // Rate cases: 1000 ms at 2x can reach 15500 + 2000 = 17500, so 17400 is believed; at 1x only
    // 16500 is reachable, so it is not. The last case shows that the wait for an elsewhere landing
    // ends between 1900 and 2000 ms.
    const std::vector<Case> cases = {
        {"a forward seek: the time from before it is not shown, the first report reached from it ends the check",
         {{0, 11585, 15500}, {90, 11675, 15500}, {120, 15520, 15520}, {300, 15700, 15700}}},
        {"a backward seek from further on", {{0, 30100, 15500}, {100, 30200, 15500}, {200, 15600, 15600}}},
        {"once the check has ended, reports are shown as they come", {{0, 15500, 15500}, {100, 11600, 11600}}},
        {"playback at twice the speed reaches twice as far",
         {{1000, 17400, 17400, 2.0}}},
        {"further than playback can have gone is not believed", {{1000, 17400, 15500, 1.0}}},
        {"a backend that lands elsewhere is believed after a while",
         {{100, 14000, 15500}, {1900, 14000, 15500}, {2000, 14000, 14000}, {2100, 14000, 14000}}},
    };
    // A fixed base an hour past the clock's epoch keeps every millisecond offset exact.
    const auto start = SeekLanding::Clock::time_point{} + 1h;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SeekLanding landing;
        landing.land(15500, start);
        for (const Read &read : c.reads) {
            SCOPED_TRACE(read.at);
            const auto now = start + std::chrono::milliseconds(read.at);
            // settle() comes before shown() on every read, in the same order the player's ticks
            // use.
            landing.settle(read.reported, read.rate, now);
            EXPECT_EQ(landing.shown(read.reported, read.rate, now), read.shown);
        }
    }
}

TEST(SeekLanding, ShowsReportsAsTheyComeWithoutASeekOrAfterANewLoad) {
    const auto now = SeekLanding::Clock::time_point{} + 1h;
    SeekLanding landing;
    EXPECT_EQ(landing.shown(11585, 1.0, now), 11585);
    landing.land(15500, now);
    landing.forget();
    EXPECT_EQ(landing.shown(0, 1.0, now), 0);
}
