/*
 * Runs real programs through ChildProcess (shell scripts, /bin/true, /bin/sleep, /bin/touch) and
 * checks exit statuses, cancellation, output files, inherited descriptors and refused launches,
 * then checks what ChildEnvironment passes on. Tests that need a process of their own, one that is
 * killed outright and one with its standard descriptors closed, run again through TestProcess. The
 * isChild branch does the work, and the outer branch checks the files it left in a temporary
 * folder passed as WORK. script writes executable shell files, launchOf builds a Launch with the
 * standard environment, and eventually polls for states that arrive asynchronously.
 */
#include "platform/process/ChildEnvironment.h"
#include "platform/process/ChildProcess.h"

#include "testing/FileContents.h"
#include "testing/ProcessTable.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryDirectory.h"
#include "testing/TestProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::process::ChildEnvironment;
using platform::process::ChildProcess;
using platform::process::ProcessCancelledError;
using platform::process::ProcessError;
using testsupport::readFile;
namespace fs = std::filesystem;

/// Polls until `condition` holds or `timeout` passes; generous, for a loaded machine.
bool eventually(const std::function<bool()> &condition, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The condition is checked once more after the deadline, so a state reached during the last 10
    // ms sleep still counts.
    return condition();
}

fs::path script(const testsupport::TemporaryDirectory &folder, const std::string &name, const std::string &body) {
    // Only the shebang line is added, so the body starts at the script's second line.
    const auto path = folder.write(name, "#!/bin/sh\n" + body);
    // The execute bit lets the file be started directly as the executable, with no interpreter
    // named in the arguments.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

ChildProcess::Launch launchOf(const fs::path &program, std::vector<std::string> arguments = {}) {
    ChildProcess::Launch launch;
    launch.executable = program;
    launch.arguments = std::move(arguments);
    // The standard environment gives the scripts the fixed PATH that the ChildEnvironment test
    // below expects.
    launch.environment = ChildEnvironment::standard();
    return launch;
}

TEST(ChildProcess, ReturnsExitCodesAndReportsProgramsThatCannotStart) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    // status() gives the exit code for a normal exit and the signal number for a killed child:
    // "kill -9 $$" yields 9.
    for (const auto &item :
         std::vector<Case>{{{"-c", "exit 0"}, 0}, {{"-c", "exit 3"}, 3}, {{"-c", "kill -9 $$"}, 9}}) {
        ChildProcess child(launchOf("/bin/sh", item.arguments));
        child.start();
        EXPECT_EQ(child.wait().status(), item.status) << item.arguments[1];
    }

    ChildProcess missing(launchOf("/nonexistent/llama-cli"));
    EXPECT_THROW(missing.start(), ProcessError);
    // A failed start leaves nothing to wait for, so wait throws as well rather than returning a
    // status.
    EXPECT_THROW(missing.wait(), ProcessError) << "a child that never started cannot be waited for";
}

TEST(ChildProcess, KeepsUpWithATightLoopOfFastExits) {
    // A hundred short runs check that a child that exits before wait is reached is still
    // collected, and that isRunning turns false afterwards.
    for (int run = 0; run < 100; ++run) {
        ChildProcess child(launchOf("/bin/true"));
        child.start();
        ASSERT_EQ(child.wait().status(), 0) << "run " << run;
        EXPECT_FALSE(child.isRunning());
    }
}

TEST(ChildProcess, CancelSendsOneTerminateRequestEvenWhenTwoThreadsCancelAtOnce) {
    testsupport::TemporaryDirectory work;
    const auto counter = work / "signals";
    const auto ready = work / "ready";
    // The count is set before the program says it is ready: a request that came between the two
    // would otherwise be undone.
    const auto program = script(work, "trap.sh",
                                "trap 'echo TERM >> \"" + counter.string() +
                                    "\"; left=4' TERM\n"
                                    "left=400\n"
                                    "touch \"" +
                                    ready.string() +
                                    "\"\n"
                                    "while [ $left -gt 0 ]; do sleep 0.05; left=$((left-1)); done\nexit 7\n");
    ChildProcess child(launchOf(program));
    child.start();
    // The trap must be installed before any signal arrives, or sh would die of SIGTERM with status
    // 15 instead of exiting with 7.
    ASSERT_TRUE(eventually([&] { return fs::exists(ready); }));

    // Two threads race to cancel; one more cancel follows after both have joined. Together they
    // may still send only one request, so the counter file holds exactly one "TERM" line.
    std::thread first([&] { child.cancel(); });
    std::thread second([&] { child.cancel(); });
    first.join();
    second.join();
    child.cancel();

    // Without a signal the loop runs 400 times 0.05 s, about 20 s; the trap cuts it to four more
    // rounds before exit 7.
    EXPECT_EQ(child.wait().status(), 7) << "the program handles the signal and exits with its own code";
    EXPECT_TRUE(child.isCancelled());
    EXPECT_EQ(readFile(counter), "TERM\n");
}

TEST(ChildProcess, CancelTerminatesARunningChildThatAnotherThreadWaitsFor) {
    ChildProcess child(launchOf("/bin/sleep", {"30"}));
    child.start();
    std::optional<ChildProcess::Termination> ended;
    // The waiter blocks in wait while the main thread cancels, so cancel must reach a child that
    // another thread is already waiting for.
    std::thread waiter([&] { ended = child.wait(); });
    ASSERT_TRUE(eventually([&] { return child.isRunning(); }));
    child.cancel();
    waiter.join();
    ASSERT_TRUE(ended);
    // sleep keeps the default SIGTERM action, so it dies of signal 15, and status() reports the
    // same number.
    EXPECT_EQ(ended->signal, 15);
    EXPECT_EQ(ended->status(), 15);
}

TEST(ChildProcess, ACancelledChildThatIgnoresTheRequestIsKilledWithItsWholeGroupAfterAGrace) {
    testsupport::TemporaryDirectory work;
    const auto helper = work / "helper";
    // Ignores the terminate request, and so does the program it starts beside itself.
    const auto program = script(work, "stubborn.sh",
                                "trap '' TERM\n"
                                "sleep 600 &\n"
                                "echo $! > '" + helper.string() + "'\n"
                                "while :; do sleep 0.05; done\n");
    ChildProcess child(launchOf(program));
    child.start();
    // The file may be read while half written; a trailing newline marks a complete pid before stoi
    // parses it.
    ASSERT_TRUE(eventually([&] { return readFile(helper).ends_with("\n"); }));
    const pid_t helperPid = std::stoi(readFile(helper));
    auto ended = std::async(std::launch::async, [&] { return child.wait(); });

    const auto cancelled = std::chrono::steady_clock::now();
    child.cancel();
    // The wait is bounded by the grace plus 30 s. On timeout the whole group is killed through the
    // negative pid, so the test fails instead of hanging.
    if (ended.wait_for(ChildProcess::terminationGrace + std::chrono::seconds(30)) != std::future_status::ready) {
        ::kill(-child.pid(), SIGKILL);
        ended.wait();
        FAIL() << "the child still ran long after the grace";
    }
    const ChildProcess::Termination termination = ended.get();
    // The kill may come only after the grace has passed, so the elapsed time must be at least
    // terminationGrace.
    EXPECT_GE(std::chrono::steady_clock::now() - cancelled, ChildProcess::terminationGrace)
        << "the child had its grace to end by itself";
    EXPECT_EQ(termination.signal, SIGKILL);
    // The helper also ignores TERM, so it ends only if SIGKILL went to the whole group.
    EXPECT_TRUE(testsupport::ProcessTable::endsWithin(helperPid, std::chrono::seconds(10)))
        << "the program the child started went with it";
}

TEST(ChildProcess, AChildOutlivesTheThreadThatStartedItButNotItsProcess) {
    if (testsupport::TestProcess::isChild()) {
        const fs::path work = testsupport::TestProcess::variable("WORK");
        ChildProcess child(launchOf("/bin/sh", {"-c", "echo $$ > '" + (work / "pid").string() + "'; exec sleep 600"}));
        // The starting thread is joined at once, so from here on the child runs without the thread
        // that started it.
        std::thread([&] { child.start(); }).join();
        ASSERT_TRUE(eventually([&] { return readFile(work / "pid").ends_with("\n"); }));
        // If the child were tied to the ended thread, 300 ms gives its death signal time to arrive
        // before isRunning is checked; the "ran on" file records that it survived.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (child.isRunning())
            std::ofstream(work / "ran on") << "the thread that started the child has ended";
        // The process ends as a crash ends it: nothing of it runs any more, no destructor included.
        ::kill(::getpid(), SIGKILL);
    }
    testsupport::TemporaryDirectory work;
    testsupport::TestProcess process({{"WORK", work.path().string()}});
    process.output();
    const std::string pid = readFile(work / "pid");
    ASSERT_TRUE(pid.ends_with("\n")) << process.output();
    EXPECT_TRUE(fs::exists(work / "ran on"));
    // The test process died of SIGKILL, so only the death signal that the child asked for can end
    // the sleep within 5 s.
    const bool ended = testsupport::ProcessTable::endsWithin(std::stoi(pid), std::chrono::seconds(5));
    EXPECT_TRUE(ended) << "the child still runs after the process that started it ended";
    // A failed check still kills the leftover sleep, so it does not run on for ten minutes.
    if (!ended)
        ::kill(std::stoi(pid), SIGKILL);
}

TEST(ChildProcess, ACancelledProcessNeverStartsAndAnEndedOneIsNotSignalled) {
    testsupport::TemporaryDirectory work;
    const auto marker = work / "ran";
    ChildProcess early(launchOf("/bin/touch", {marker.string()}));
    early.cancel();
    // Cancelling before start turns start into a ProcessCancelledError, and the marker shows that
    // touch never ran.
    EXPECT_THROW(early.start(), ProcessCancelledError);
    EXPECT_FALSE(fs::exists(marker));

    ChildProcess late(launchOf("/bin/true"));
    late.start();
    EXPECT_EQ(late.wait().status(), 0);
    // Cancelling a child that has already been collected marks it cancelled but sends nothing: its
    // status stays 0.
    late.cancel();
    EXPECT_TRUE(late.isCancelled());
    EXPECT_EQ(late.wait().status(), 0);
}

TEST(ChildProcess, WritesOutputFilesAndGivesTheChildNothingElse) {
    testsupport::TemporaryDirectory work;
    // A descriptor opened without close-on-exec, as a library might leave one behind.
    const int opened = ::open(work.write("secret", "s").c_str(), O_RDONLY);
    ASSERT_GE(opened, 0);
    // F_DUPFD without close-on-exec gives an inheritable descriptor at 40 or above, so the child's
    // fd listing can be searched for that number.
    const int leaked = ::fcntl(opened, F_DUPFD, 40);
    ::close(opened);
    ASSERT_GE(leaked, 40);

    auto launch = launchOf("/bin/sh", {"-c", "echo out; echo err >&2; echo again; cat; ls /proc/self/fd; env"});
    launch.environment = {{"ONLY", "this"}};
    launch.standardOutput = work / "merged.log";
    launch.standardError = work / "merged.log";
    // The old content must be replaced: the check that output[0] is "out" fails if the file is
    // appended to.
    work.write("merged.log", "old content that must go\n");
    ChildProcess child(launch);
    child.start();
    EXPECT_EQ(child.wait().status(), 0);
    ::close(leaked);

    std::istringstream lines(readFile(work / "merged.log"));
    std::vector<std::string> output;
    for (std::string line; std::getline(lines, line);)
        output.push_back(line);
    // At least the three echo lines and one line of the fd listing are needed before the checks
    // index into the output.
    ASSERT_GE(output.size(), 4u);
    EXPECT_EQ((std::vector<std::string>{output[0], output[1], output[2]}),
              (std::vector<std::string>{"out", "err", "again"}))
        << "standard input is empty and both streams share one file in write order";
    // ls lists descriptor numbers one per line, so a line equal to the leaked number means it was
    // inherited.
    EXPECT_EQ(std::find(output.begin(), output.end(), std::to_string(leaked)), output.end())
        << "descriptor " << leaked << " leaked into the child";
    EXPECT_NE(std::find(output.begin(), output.end(), "ONLY=this"), output.end());
    // Only env's output holds '=', and fd numbers never do. The launch's own map sets just ONLY,
    // so the count is 2 with the shell's PWD.
    EXPECT_EQ(std::count_if(output.begin(), output.end(),
                            [](const std::string &l) { return l.find('=') != std::string::npos; }),
              2)
        << "only ONLY and the shell's own PWD";
}

TEST(ChildProcess, StartsProgramsAlsoFromAProcessWhoseStandardInputAndErrorAreClosed) {
    if (testsupport::TestProcess::isChild()) {
        const fs::path work = testsupport::TestProcess::variable("WORK");
        // The descriptors the system hands out next are 0 and 2: the child's own files get them.
        ::close(STDIN_FILENO);
        ::close(STDERR_FILENO);
        // cat reads the child's standard input; end follows directly after out, so that input is
        // empty.
        auto launch = launchOf("/bin/sh", {"-c", "echo out; echo err >&2; cat; echo end"});
        launch.standardOutput = work / "output.log";
        launch.standardError = work / "error.log";
        ChildProcess child(launch);
        child.start();
        EXPECT_EQ(child.wait().status(), 0);
        EXPECT_EQ(readFile(work / "output.log"), "out\nend\n");
        EXPECT_EQ(readFile(work / "error.log"), "err\n");
        // The inner run ends normally; the outer branch only checks that it succeeded.
        return;
    }
    testsupport::TemporaryDirectory work;
    testsupport::TestProcess process({{"WORK", work.path().string()}});
    EXPECT_TRUE(process.succeeded()) << process.output();
}

TEST(ChildProcess, RefusesBeforeRunningWhenAnOutputFileOrAnArgumentIsUnusable) {
    testsupport::TemporaryDirectory work;
    const auto marker = work / "ran";

    auto unopenable = launchOf("/bin/touch", {marker.string()});
    // The output file's folder does not exist, so opening it fails and start throws before touch
    // can create the marker.
    unopenable.standardOutput = work / "missing-folder" / "out.log";
    ChildProcess first(unopenable);
    EXPECT_THROW(first.start(), ProcessError);

    ChildProcess second(
        launchOf("/bin/touch", {marker.string(), std::string(ChildProcess::maximumArgumentLength + 1, 'a')}));
    try {
        second.start();
        ADD_FAILURE() << "an over-long argument was passed";
    } catch (const ProcessError &error) {
        EXPECT_NE(std::string(error.what()).find("limit"), std::string::npos) << error.what();
    }
    // The marker is absent only if neither refused launch ran touch.
    EXPECT_FALSE(fs::exists(marker));

    // Exactly maximumArgumentLength characters is the boundary that must still be accepted.
    ChildProcess longest(launchOf("/bin/sh", {"-c", "exit 0", std::string(ChildProcess::maximumArgumentLength, 'a')}));
    longest.start();
    EXPECT_EQ(longest.wait().status(), 0) << "the longest allowed argument still passes";
}

TEST(ChildProcess, RefusesAnArgumentOrEnvironmentEntryHoldingANulInsteadOfCuttingItShort) {
    using namespace std::string_literals;
    testsupport::TemporaryDirectory work;
    const auto marker = work / "ran";
    struct Case {
        const char *what;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        std::string named;
    };
    // The s suffix keeps the embedded NUL inside each std::string; a plain literal would end at
    // it.
    const std::vector<Case> cases{
        {"an argument", {marker.string() + "\0 and the rest"s}, {}, "argument 1"},
        {"an environment value", {marker.string()}, {{"PROMPT", "before\0after"s}}, "the environment entry PROMPT"},
        {"an environment name", {marker.string()}, {{"PRO\0MPT"s, "value"}}, "an environment entry"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.what);
        auto launch = launchOf("/bin/touch", item.arguments);
        // The case's entries are added on top of the standard environment.
        launch.environment.insert(item.environment.begin(), item.environment.end());
        ChildProcess child(launch);
        try {
            child.start();
            // wait is inside the try as well, so a refusal reported by either call passes; the
            // exact message is what the case checks.
            child.wait();
            ADD_FAILURE() << "the program ran";
        } catch (const ProcessError &error) {
            EXPECT_NE(std::string(error.what()).find("could not be started: " + item.named + " holds a NUL character"),
                      std::string::npos)
                << error.what();
        }
        EXPECT_FALSE(fs::exists(marker));
    }
}

TEST(ChildEnvironment, PassesOnlyTheSessionVariablesAndFixesThePath) {
    testsupport::ScopedEnvironment environment;
    environment.set("PATH", "/opt/evil/bin")
        .set("LD_PRELOAD", "/tmp/hook.so")
        .set("HF_TOKEN", "hf_secret")
        .set("PIP_INDEX_URL", "https://mirror.invalid/simple")
        .set("LANG", "sv_SE.UTF-8")
        .set("HOME", "/home/someone");
    // The process environment is set to hostile values first, and the child's map is built from
    // it.
    const auto child = ChildEnvironment::standard();
    // PATH is replaced by a fixed list, not taken from the process.
    EXPECT_EQ(child.at("PATH"), "/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_EQ(child.at("LANG"), "sv_SE.UTF-8");
    EXPECT_EQ(child.at("HOME"), "/home/someone");
    // Preload, token and package-index variables are dropped entirely, not emptied.
    for (const char *name : {"LD_PRELOAD", "HF_TOKEN", "PIP_INDEX_URL"})
        EXPECT_EQ(child.count(name), 0u) << name;
}

} // namespace
