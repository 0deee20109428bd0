/*
 * Checks PlaybackStandstill, which reports a standstill once the playback position has not moved
 * for a set limit. Each case builds a fresh watcher with an 8000 ms limit, starts it at position
 * 0, then replays timed steps. Reads go to observe and are checked against the expected verdict.
 * Seeks and plays restart the watch with watch, a pause calls forget, and a nudge calls
 * watchAfterNudge. After a standstill the watch ends, so later reads report moving until watch is
 * called again.
 */
#include "QuillonDesk/Services/PlaybackStandstill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillon;
using Verdict = PlaybackStandstill::Verdict;
using namespace std::chrono_literals;

namespace {

/// One step of a watched playback: what happens at `at` (milliseconds after the play) and the
/// verdict the position read then gets.
struct Step {
    enum class Kind { read, seek, pause, play, nudge } kind;
    int at;
    // Position in seconds of media, as the half-speed case reads it: 3.9 at 7900 ms is half of
    // real time.
    double position;
    // Only read steps compare against this, and the default lets steps that expect movement omit
    // it.
    Verdict verdict = Verdict::moving;
};

using Kind = Step::Kind;

} // namespace

TEST(PlaybackStandstill, TellsPlaybackThatStandsStillFromPlaybackThatMoves) {
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"moving playback, slow steps of the sound server included",
         {{Kind::read, 1500, 0.0}, {Kind::read, 1600, 0.4}, {Kind::read, 9000, 0.4}, {Kind::read, 9500, 8.0}}},
        {"half speed moves enough", {{Kind::read, 7900, 3.9}, {Kind::read, 15800, 7.9}, {Kind::read, 23700, 11.8}}},
        {"a clock that creeps a thousandth of real time stands still, once",
         {{Kind::read, 7900, 0.0079}, {Kind::read, 8000, 0.008, Verdict::standingStill}, {Kind::read, 16000, 0.016},
          {Kind::read, 30000, 0.03}}},
        {"movement after a long wait starts the limit again",
         {{Kind::read, 7000, 0.0}, {Kind::read, 7100, 3.0}, {Kind::read, 15000, 3.0},
          {Kind::read, 15100, 3.0, Verdict::standingStill}}},
        {"a pause is no standstill, and playing again watches afresh",
         {{Kind::read, 1000, 1.0}, {Kind::pause, 1000, 1.0}, {Kind::read, 60000, 1.0}, {Kind::play, 60000, 1.0},
          {Kind::read, 67000, 1.0}, {Kind::read, 68000, 1.0, Verdict::standingStill}}},
        {"a seek starts the watch again from where it lands",
         {{Kind::read, 7000, 0.0}, {Kind::seek, 7000, 30.0}, {Kind::read, 14000, 30.0},
          {Kind::read, 15000, 30.0, Verdict::standingStill}}},
        {"standing still again after a nudge, without moving between",
         {{Kind::read, 8000, 0.008, Verdict::standingStill}, {Kind::nudge, 8000, 0.008}, {Kind::read, 15900, 0.016},
          {Kind::read, 16000, 0.016, Verdict::standingStillAfterNudge}}},
        {"a nudge that gets playback moving leaves a later standstill a first one",
         {{Kind::read, 8000, 0.008, Verdict::standingStill}, {Kind::nudge, 8000, 0.008}, {Kind::read, 9000, 1.0},
          {Kind::read, 17000, 1.0, Verdict::standingStill}}},
        {"a seek after a nudge watches afresh",
         {{Kind::read, 8000, 0.008, Verdict::standingStill}, {Kind::nudge, 8000, 0.008}, {Kind::seek, 9000, 5.0},
          {Kind::read, 17000, 5.0, Verdict::standingStill}}},
    };
    // A time point one hour past the clock's zero, so every step is a positive offset from it.
    const auto start = PlaybackStandstill::Clock::time_point{} + 1h;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own watcher so no state carries between cases. A read exactly 8000 ms
        // after the last movement is already a standstill, while one at 7900 ms is not.
        PlaybackStandstill watch(8000ms);
        watch.watch(0, start);
        for (const Step &step : c.steps) {
            SCOPED_TRACE(step.at);
            const auto now = start + std::chrono::milliseconds(step.at);
            switch (step.kind) {
            case Kind::read:
                EXPECT_EQ(watch.observe(step.position, now), step.verdict);
                break;
            case Kind::seek:
                watch.watch(step.position, now);
                break;
            case Kind::pause:
                // A pause ends the watch without a position or time, so the long wait before the
                // play step still reads as moving.
                watch.forget();
                break;
            case Kind::play:
                watch.watch(step.position, now);
                break;
            case Kind::nudge:
                // A second standstill after a nudge, with no movement in between, comes back as
                // standingStillAfterNudge. Movement or a fresh watch makes the next one a plain
                // standingStill again.
                watch.watchAfterNudge(step.position, now);
                break;
            }
        }
    }
}

// Reaching the limit both reports the standstill and ends the watch, which is why later reads in
// the cases above count as moving.
TEST(PlaybackStandstill, EndsTheWatchAtTheStandstill) {
    const auto start = PlaybackStandstill::Clock::time_point{} + 1h;
    PlaybackStandstill watch(8000ms);
    watch.watch(4.0, start);
    EXPECT_EQ(watch.observe(4.0, start + 7900ms), Verdict::moving);
    EXPECT_EQ(watch.observe(4.0, start + 8000ms), Verdict::standingStill);
    EXPECT_FALSE(watch.isWatching());
}
