/*
 * Reruns the current gtest test in a forked child, which execs the same executable with a filter
 * for just that test and sends its output to a temporary file. The constructor builds every
 * argument and environment string before fork, because the child then makes only system calls. For
 * Network::none, the child first enters a network namespace of its own. wait() reaps the child
 * once and loads its output, and both succeeded() and output() rely on it.
 */
#include "testing/TestProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace testsupport {

namespace {

constexpr const char *childMarker = "QUILLON_TEST_PROCESS";

/// Writes a whole text with write(2): the only way to report between fork and exec.
void writeText(int fd, const char *text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const auto n = ::write(fd, text, left);
        // A failed write ends the attempt instead of looping.
        if (n <= 0) return;
        text += n;
        left -= size_t(n);
    }
}

bool writeFile(const char *path, const char *text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto length = std::strlen(text);
    const bool ok = ::write(fd, text, length) == ssize_t(length);
    ::close(fd);
    return ok;
}

} // namespace

TestProcess::TestProcess(const std::map<std::string, std::string> &variables, Network network) {
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) throw std::logic_error("TestProcess runs only inside a test");

    // Everything the child needs is prepared here: after fork only system calls are safe.
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // /proc/self/exe is this very executable, so the child runs the same test binary.
    std::vector<std::string> arguments = {"/proc/self/exe", filter};
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const auto name = text.substr(0, text.find('='));
        // gtest's own settings (sharding, report files) belong to the parent's run, not the child's.
        if (name == childMarker || name.starts_with("GTEST_") || variables.count(name)) continue;
        environment.push_back(text);
    }
    environment.push_back(std::string(childMarker) + "=1");
    for (const auto &[name, value] : variables) environment.push_back(name + "=" + value);
    // These pointers point into arguments and environment, which must stay alive until execve.
    std::vector<char *> argv, envp;
    for (auto &argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto &entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const auto folder = std::filesystem::temp_directory_path();
    std::string pattern = (folder / "quillon-test-process-XXXXXX").string();
    const int out = ::mkstemp(pattern.data());
    if (out < 0) throw std::runtime_error("Could not create the output file of a test process");
    outputFile_ = pattern;
    // Maps root inside the new user namespace to this user's own ids, one id each.
    const std::string uidMap = "0 " + std::to_string(::getuid()) + " 1";
    const std::string gidMap = "0 " + std::to_string(::getgid()) + " 1";

    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(out);
        throw std::runtime_error("Could not start a test process");
    }
    if (pid_ == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::close(out);
        // The plain unshare needs privilege; the user namespace is only the fallback.
        if (network == Network::none && ::unshare(CLONE_NEWNET) != 0) {
            // Without the right to make a network namespace, a user namespace of our own grants it.
            const bool isolated = ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 &&
                                  writeFile("/proc/self/setgroups", "deny") &&
                                  writeFile("/proc/self/uid_map", uidMap.c_str()) &&
                                  writeFile("/proc/self/gid_map", gidMap.c_str());
            // Exit code 121 marks a failed isolation and 122 a failed exec; both make succeeded()
            // false.
            if (!isolated) {
                writeText(STDOUT_FILENO, "Could not start a test process without network: ");
                writeText(STDOUT_FILENO, std::strerror(errno));
                writeText(STDOUT_FILENO, "\n");
                ::_exit(121);
            }
        }
        ::execve(argv[0], argv.data(), envp.data());
        writeText(STDOUT_FILENO, "Could not run the test executable again\n");
        ::_exit(122);
    }
    ::close(out);
}

TestProcess::~TestProcess() {
    // A child that is still running is waited for, so it is reaped before its output file is
    // removed.
    if (pid_ > 0 && !status_) wait();
    if (!outputFile_.empty()) std::filesystem::remove(outputFile_);
}

void TestProcess::wait() {
    if (status_ || pid_ <= 0) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) break;
    }
    status_ = status;
    // The whole output is read only after the child has ended.
    std::ifstream in(outputFile_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    output_ = text.str();
}

bool TestProcess::succeeded() {
    wait();
    // Success needs both a zero exit and gtest's pass line for exactly one test, the one the
    // filter selected.
    return WIFEXITED(*status_) && WEXITSTATUS(*status_) == 0 &&
           output_.find("[  PASSED  ] 1 test.") != std::string::npos;
}

const std::string &TestProcess::output() {
    wait();
    return output_;
}

bool TestProcess::isChild() { return std::getenv(childMarker) != nullptr; }

std::string TestProcess::variable(const std::string &name) {
    const char *value = std::getenv(name.c_str());
    // A missing variable and an empty one look alike.
    return value ? value : "";
}

} // namespace testsupport
