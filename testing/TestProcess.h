#pragma once

#include <map>
#include <optional>
#include <string>

#include <sys/types.h>

namespace testsupport {

/// Runs the running test's own body again in a new process of the same test executable, for the
/// parts of a test that need a process of their own: a second process racing the first on shared
/// files, or a process without any network. The body tells the two roles apart with isChild():
///
///     if (TestProcess::isChild()) { ...child's part, reading TestProcess::variable(...)...; return; }
///     TestProcess child({{"CACHE", folder.string()}}, TestProcess::Network::none);
///     EXPECT_TRUE(child.succeeded()) << child.output();
///
/// The child fails (and so does succeeded()) when any of its expectations fails.
class TestProcess {
public:
    enum class Network {
        shared, ///< the machine's network, loopback servers of the test included
        none,   ///< a network namespace of its own with no usable interface: a machine offline
    };

    /// Starts the child with this process's environment plus `variables`.
    explicit TestProcess(const std::map<std::string, std::string> &variables, Network network = Network::shared);
    ~TestProcess(); ///< waits for a child that is still running
    TestProcess(const TestProcess &) = delete;
    TestProcess &operator=(const TestProcess &) = delete;

    /// Waits for the child; true when it ran its test and the test passed.
    bool succeeded();
    /// What the child printed (its test's report), once it has ended.
    const std::string &output();

    /// True inside a child started by TestProcess.
    static bool isChild();
    /// Inside a child: a variable it was given (empty text when missing).
    static std::string variable(const std::string &name);

private:
    void wait();

    pid_t pid_ = -1;
    std::string outputFile_;
    std::optional<int> status_;
    std::string output_;
};

} // namespace testsupport
