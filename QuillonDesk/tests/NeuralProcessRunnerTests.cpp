#include "QStringPrinting.h"
#include "QuillonDesk/AI/NeuralProcessRunner.h"
#include "QuillonDesk/AI/ProcessLogTail.h"
#include "VentrixCore/Core/Cancellation.h"
#include "platform/process/ChildEnvironment.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <thread>

namespace {

using quillon::NeuralProcessRunner;
using quillon::ProcessLogTail;
namespace fs = std::filesystem;

NeuralProcessRunner::Launch shell(const std::string &command) {
    NeuralProcessRunner::Launch launch;
    launch.executable = "/bin/sh";
    launch.arguments = {"-c", command};
    launch.environment = platform::process::ChildEnvironment::standard();
    return launch;
}

TEST(NeuralProcessRunner, HandsBackTheStatusAndReportsWhatCannotStart) {
    NeuralProcessRunner failing(shell("exit 3"));
    EXPECT_EQ(failing.runWithCancellation({}), 3);

    NeuralProcessRunner::Launch missing;
    missing.executable = "/nonexistent/program";
    NeuralProcessRunner absent(missing);
    EXPECT_THROW(absent.run(), platform::process::ProcessError);
}

TEST(NeuralProcessRunner, TerminatesOnAStopAndNeverStartsWhenStoppedBefore) {
    testsupport::TemporaryDirectory work;
    const auto marker = work / "ran";
    std::stop_source early;
    early.request_stop();
    NeuralProcessRunner never(shell("touch '" + marker.string() + "'"));
    EXPECT_THROW(never.runWithCancellation(early.get_token()), ventrix::CancellationError);
    EXPECT_TRUE(never.isCancelled());
    EXPECT_FALSE(fs::exists(marker));

    std::stop_source stop;
    NeuralProcessRunner sleeper(shell("touch '" + marker.string() + "'; exec sleep 30"));
    std::thread stopper([&] {
        while (!fs::exists(marker))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop.request_stop();
    });
    EXPECT_EQ(sleeper.runWithCancellation(stop.get_token()), 15);
    stopper.join();
    EXPECT_TRUE(sleeper.isCancelled());
}

TEST(ProcessLogTail, KeepsTheLastNonEmptyLinesAndRepairsBadBytes) {
    testsupport::TemporaryDirectory work;
    std::string log;
    for (int line = 1; line <= 30; ++line)
        log += "line " + std::to_string(line) + "\n\n";
    const auto file = work.write("run.log", log);
    QStringList expected;
    for (int line = 19; line <= 30; ++line)
        expected << QStringLiteral("line %1").arg(line);
    EXPECT_EQ(ProcessLogTail::lastLines(file, 12), expected.join('\n'));

    const auto progress = work.write("progress.log", "10%\r50%\r100%\n   \nbad \xff byte\n");
    EXPECT_EQ(ProcessLogTail::lastLines(progress, 14), "10%\r50%\r100%\n   \nbad \uFFFD byte");
    EXPECT_EQ(ProcessLogTail::lastLines(work / "missing.log", 14), "");
    EXPECT_EQ(ProcessLogTail::readText(work.write("empty.log", "")), "");
}

} // namespace
