// The shared logger is process-wide state, so these tests run in their own executable.
#include "VentrixCore/Core/Logging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ventrix::Logging;

// The level starts at none, so even an error is dropped while a callback is set. At info, debug
// lines are dropped, and each call's arguments are joined with single blanks, the number 3
// included.
TEST(SharedLoggingTest, StartsSilentAndStaticEntryPointsJoinWithOneBlank) {
    std::vector<std::string> lines;
    Logging::setLoggingCallback([&](const std::string &line) { lines.push_back(line); });
    EXPECT_FALSE(Logging::isEnabled());
    Logging::error("nothing", "yet");
    EXPECT_TRUE(lines.empty());

    Logging::setLogLevel(Logging::LogLevel::info);
    EXPECT_TRUE(Logging::shouldLog(Logging::LogLevel::error));
    EXPECT_FALSE(Logging::shouldLog(Logging::LogLevel::debug));
    Logging::debug("[ModelManager]", "dropped");
    Logging::info("[ModelManager]", "Loading", 3, "models");
    Logging::error("[ModelManager]", "failed");
    EXPECT_EQ(lines, (std::vector<std::string>{"[ModelManager] Loading 3 models", "[ModelManager] failed"}));

    Logging::setLogLevel(Logging::LogLevel::debug);
    // At debug, logMemoryUsage writes one line: the label, " - Memory usage: ", a figure and "
    // MB".
    Logging::logMemoryUsage("after load");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.back().rfind("after load - Memory usage: ", 0), 0u);
    EXPECT_EQ(lines.back().substr(lines.back().size() - 3), " MB");
    Logging::setLoggingCallback(nullptr);
    Logging::setLogLevel(Logging::LogLevel::none);
}
