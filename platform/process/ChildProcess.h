#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/types.h>

namespace platform::process {

/// Thrown when a child process cannot be started; the message names the program and the cause.
class ProcessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One outside program run with an argument vector (never through a shell) and an environment
/// built from an allow-list. Output goes to files or to /dev/null, so the child can never block
/// on a full pipe while the parent waits.
class ChildProcess {
public:
    struct Launch {
        std::filesystem::path executable;   ///< absolute path, or a bare name looked up in PATH
        std::vector<std::string> arguments; ///< argv[1...]
        /// The child's whole environment. Nothing of the parent's environment is passed on
        /// except what is listed here (see inheritedEnvironment).
        std::map<std::string, std::string> environment;
        std::optional<std::filesystem::path> workingDirectory;
        std::optional<std::filesystem::path> standardOutput; ///< file to write (truncated)
        std::optional<std::filesystem::path> standardError;  ///< file to write; same path as stdout merges
        bool appendOutput = false;
    };

    /// Status of an ended child: the exit code, or the signal that ended it.
    struct Termination {
        int exitCode = -1;
        std::optional<int> signal;
        bool succeeded() const { return !signal && exitCode == 0; }
    };

    explicit ChildProcess(Launch launch);
    ~ChildProcess(); ///< terminates and reaps a child that is still running
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    /// Starts the child. Throws ProcessError when it cannot be started.
    void start();
    bool isRunning();
    pid_t pid() const { return pid_; }

    /// Blocks until the child ends.
    Termination wait();
    /// Waits at most `timeout`; nothing when the child still runs.
    std::optional<Termination> waitFor(std::chrono::milliseconds timeout);
    /// Sends SIGTERM once; SIGKILL after `grace` if the child has not ended by then.
    void terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

    /// The named variables of this process's environment that are set, for building an
    /// allow-listed child environment.
    static std::map<std::string, std::string> inheritedEnvironment(const std::vector<std::string> &names);

    /// Finds an executable by bare name in PATH; nothing when absent.
    static std::optional<std::filesystem::path> findExecutable(const std::string &name);

    /// Runs a program to its end and returns its status with its standard output and error
    /// captured (through temporary files). For short tool runs only.
    struct Captured {
        Termination termination;
        std::string standardOutput;
        std::string standardError;
    };
    static Captured run(const std::filesystem::path &executable, const std::vector<std::string> &arguments,
                        std::map<std::string, std::string> environment = inheritedEnvironment({"PATH", "HOME", "LANG", "TMPDIR"}));

private:
    std::optional<Termination> reap(bool block);

    Launch launch_;
    std::mutex mutex_;
    pid_t pid_ = -1;
    std::optional<Termination> termination_;
    bool terminateSent_ = false;
};

} // namespace platform::process
