/*
 * Tests Logging: which log types pass at each level, how items are joined into one line, and
 * whether a line goes to the system-log sink given at construction or to a callback set later. It
 * also covers the helpers for raw level values, timing text and memory usage. RecordingLogger
 * keeps the lines from both destinations so a test can tell which one received them. Probe counts
 * how often it is rendered, showing that items are formatted only for lines that pass.
 */
#include "VentrixCore/Core/Logging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ventrix::Logging;
using Level = Logging::LogLevel;
using Type = Logging::LogType;

namespace {

// A private logger whose system-log lines and callback lines are both recorded.
struct RecordingLogger {
    std::vector<std::string> systemLines;
    std::vector<std::string> callbackLines;
    // The constructor's sink stands in for the system log; it is declared after the vectors, so
    // they are built before anything can call it.
    Logging logger{[this](Type, const std::string &line) { systemLines.push_back(line); }};

    // Once set, the callback receives lines in place of the system sink.
    void useCallback() {
        logger.setCallback([this](const std::string &line) { callbackLines.push_back(line); });
    }
    void logEachType() {
        // Each call uses a space separator and no terminator, so each line is just the word.
        logger.log(Type::debug, " ", std::nullopt, "debug");
        logger.log(Type::info, " ", std::nullopt, "info");
        logger.log(Type::error, " ", std::nullopt, "error");
        logger.log(Type::fault, " ", std::nullopt, "fault");
        logger.log(Type::defaultType, " ", std::nullopt, "default");
    }
};

// Counts how often it is rendered into text.
struct Probe {
    int *count;
    friend std::ostream &operator<<(std::ostream &out, const Probe &probe) {
        ++*probe.count;
        return out << "probe";
    }
};

} // namespace

TEST(LoggingTest, LevelDecidesWhichTypesPass) {
    struct Case {
        std::optional<Level> level; // nullopt: the initial state
        std::vector<std::string> expected;
    };
    // Debug passes every type, info drops only debug, error keeps error and fault but not default,
    // and none passes nothing, just like the initial state.
    const std::vector<Case> cases = {
        {std::nullopt, {}},
        {Level::none, {}},
        {Level::error, {"error", "fault"}},
        {Level::info, {"info", "error", "fault", "default"}},
        {Level::debug, {"debug", "info", "error", "fault", "default"}},
    };
    for (const Case &c : cases) {
        RecordingLogger recording;
        if (c.level) {
            recording.logger.setLevel(*c.level);
        }
        recording.useCallback();
        recording.logEachType();
        EXPECT_EQ(recording.callbackLines, c.expected);
        // While a callback is set, nothing reaches the system sink.
        EXPECT_TRUE(recording.systemLines.empty());
    }
}

TEST(LoggingTest, ShouldLogAndIsEnabledFollowTheLevel) {
    Logging logger([](Type, const std::string &) {});
    // A new logger is disabled until a level is set.
    EXPECT_FALSE(logger.enabled());
    EXPECT_FALSE(logger.passes(Level::error));
    logger.setLevel(Level::info);
    EXPECT_TRUE(logger.enabled());
    EXPECT_FALSE(logger.passes(Level::debug));
    EXPECT_TRUE(logger.passes(Level::info));
    EXPECT_TRUE(logger.passes(Level::error));
}

TEST(LoggingTest, ItemsAreJoinedWithTheSeparatorAndOptionalTerminator) {
    RecordingLogger recording;
    recording.logger.setLevel(Level::debug);
    recording.useCallback();
    // Items are streamed in order between separators, with true printed as a word; a terminator is
    // appended straight after the last item, and no items give an empty line.
    recording.logger.log(Type::info, " ", std::nullopt, 1, "a", 2.5);
    recording.logger.log(Type::info, " ", "!", 1, "a", 2.5);
    recording.logger.log(Type::info, ", ", std::nullopt, std::string("x"), true, -3);
    recording.logger.log(Type::info, " ", std::nullopt);
    EXPECT_EQ(recording.callbackLines, (std::vector<std::string>{"1 a 2.5", "1 a 2.5!", "x, true, -3", ""}));
}

TEST(LoggingTest, LineIsNeverTreatedAsAFormat) {
    RecordingLogger recording;
    recording.logger.setLevel(Level::debug);
    // Percent signs and braces pass through unchanged, by log and by logLine alike.
    recording.logger.log(Type::error, " ", std::nullopt, "%s%n%x {} {0}");
    recording.logger.logLine(Type::error, "100% %d done");
    EXPECT_EQ(recording.systemLines, (std::vector<std::string>{"%s%n%x {} {0}", "100% %d done"}));
}

TEST(LoggingTest, CallbackTakesLinesInsteadOfTheSystemLogUntilRemoved) {
    RecordingLogger recording;
    recording.logger.setLevel(Level::info);
    recording.logger.log(Type::info, " ", std::nullopt, "to system");
    recording.useCallback();
    recording.logger.log(Type::info, " ", std::nullopt, "to callback");
    // Passing nullptr removes the callback and sends lines to the system sink again.
    recording.logger.setCallback(nullptr);
    recording.logger.log(Type::info, " ", std::nullopt, "to system again");
    EXPECT_EQ(recording.systemLines, (std::vector<std::string>{"to system", "to system again"}));
    EXPECT_EQ(recording.callbackLines, (std::vector<std::string>{"to callback"}));
}

TEST(LoggingTest, CallbackMayLogAndChangeSettingsWithoutDeadlock) {
    Logging logger([](Type, const std::string &) {});
    logger.setLevel(Level::debug);
    std::vector<std::string> lines;
    // The callback logs again and changes the level from inside itself without deadlocking; the
    // new error level then drops the later info line.
    logger.setCallback([&](const std::string &line) {
        lines.push_back(line);
        if (line == "outer") {
            logger.log(Type::info, " ", std::nullopt, "inner");
            logger.setLevel(Level::error);
        }
    });
    logger.log(Type::info, " ", std::nullopt, "outer");
    logger.log(Type::info, " ", std::nullopt, "dropped");
    EXPECT_EQ(lines, (std::vector<std::string>{"outer", "inner"}));
}

TEST(LoggingTest, ItemsAreNotRenderedForADroppedLine) {
    int renders = 0;
    Logging logger([](Type, const std::string &) {});
    logger.setLevel(Level::error);
    // Dropped by the error level, so the Probe is never streamed.
    logger.log(Type::debug, " ", std::nullopt, Probe{&renders});
    EXPECT_EQ(renders, 0);
    logger.log(Type::error, " ", std::nullopt, Probe{&renders});
    EXPECT_EQ(renders, 1);
}

TEST(LoggingTest, LevelFromRawValue) {
    // Raw values 1, 3 and 4 map to debug, error and none; 0 and 5 fall outside and give nullopt.
    EXPECT_EQ(Logging::logLevelFromRawValue(3), Level::error);
    EXPECT_EQ(Logging::logLevelFromRawValue(1), Level::debug);
    EXPECT_EQ(Logging::logLevelFromRawValue(4), Level::none);
    EXPECT_EQ(Logging::logLevelFromRawValue(0), std::nullopt);
    EXPECT_EQ(Logging::logLevelFromRawValue(5), std::nullopt);
}

TEST(LoggingTest, FormatTiming) {
    // Seconds are shown in milliseconds, and the share is taken against the third argument in
    // milliseconds: 0.5 s is 500 ms, or 50% of 1000. Zero runs give 0.00 ms/run, while 250 ms over
    // 10 runs gives 25.00.
    EXPECT_EQ(Logging::formatTiming(0.5, 0, 1000), "  500.00 ms /      0 runs (    0.00 ms/run) 50.00%");
    EXPECT_EQ(Logging::formatTiming(0.25, 10, 1000), "  250.00 ms /     10 runs (   25.00 ms/run) 25.00%");
}

TEST(LoggingTest, MemoryUsageIsReadFromTheProcess) {
    // Only checks that the reported figure is positive.
    EXPECT_GT(Logging::memoryUsageMB(), 0u);
}
