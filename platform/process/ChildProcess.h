#pragma once

#include <chrono>
#include <cstddef>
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

/// Thrown by `ChildProcess::start` when the process was cancelled before it could start: a
/// cancelled process never runs.
class ProcessCancelledError : public std::runtime_error {
  public:
    ProcessCancelledError() : std::runtime_error("The process was cancelled before it started.") {}
};

/// One outside program run with an argument vector (never through a shell) and an environment
/// built from an allow-list (see ChildEnvironment). Output goes to files or to /dev/null, so the
/// child can never block on a full pipe while the parent waits; standard input is /dev/null and
/// no other descriptor of this process reaches the child. The child leads a process group of its
/// own and ends with this process, however this process ends (see ProcessLauncher).
///
/// Thread safety: every member may be called from any thread. `wait` blocks without holding the
/// lock, so `cancel` and `terminate` reach a child that another thread waits for. The child is
/// reaped only under the lock, and signals are sent only under the lock while it is unreaped, so
/// a process id that the system has handed to another process is never signalled.
class ChildProcess {
  public:
    struct Launch {
        std::filesystem::path executable;   ///< absolute path, or a bare name looked up in PATH
        std::vector<std::string> arguments; ///< argv[1...]
        /// The child's whole environment. Nothing of the parent's environment is passed on
        /// except what is listed here (see ChildEnvironment).
        std::map<std::string, std::string> environment;
        std::optional<std::filesystem::path> workingDirectory;
        /// File for standard output, created or emptied by `start` before the child runs.
        std::optional<std::filesystem::path> standardOutput;
        /// File for standard error; the same path as standard output shares one descriptor, so
        /// both streams land in the order the child writes them.
        std::optional<std::filesystem::path> standardError;
        bool appendOutput = false; ///< append to the output files instead of emptying them
    };

    /// Status of an ended child: the exit code, or the signal that ended it.
    struct Termination {
        int exitCode = -1; ///< 128 + the signal number for a child ended by a signal
        std::optional<int> signal;
        bool succeeded() const { return !signal && exitCode == 0; }
        /// The exit code, or the number of the signal that ended the child (15 for SIGTERM).
        int status() const { return signal ? *signal : exitCode; }
    };

    /// The longest single argument (or environment entry) the kernel accepts, in bytes without
    /// the terminating zero.
    static constexpr std::size_t maximumArgumentLength = 32 * 4096 - 1;

    /// How long a child may take to end after a terminate request before it is killed.
    static constexpr std::chrono::milliseconds terminationGrace{2000};

    explicit ChildProcess(Launch launch);
    ~ChildProcess(); ///< terminates and reaps a child that is still running
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    /// Starts the child; a process starts at most once. Throws ProcessError when it cannot be
    /// started (missing program, an output file that cannot be opened, an argument beyond the
    /// system's limits, an argument or environment entry holding a NUL, which the child would
    /// receive cut short) and ProcessCancelledError when `cancel` came first.
    void start();
    bool isRunning();
    pid_t pid() const;

    /// Blocks until the child ends. Throws ProcessError when it was never started. A child that
    /// has not ended `terminationGrace` after the terminate request of `cancel` is killed here,
    /// with every process of its group.
    Termination wait();
    /// Waits at most `timeout`; nothing when the child still runs or never started.
    std::optional<Termination> waitFor(std::chrono::milliseconds timeout);
    /// Sends SIGTERM once; SIGKILL after `grace` if the child has not ended by then.
    void terminate(std::chrono::milliseconds grace = terminationGrace);

    /// Marks the process cancelled and, when it is running, sends it one SIGTERM; a child that
    /// ignores it is killed a grace later by the thread that waits for it (`wait`), so a cancel
    /// never blocks its caller and a stubborn program never holds the waiting one. Only the first
    /// call does anything; a process cancelled before `start` never starts.
    void cancel();
    bool isCancelled() const;

    /// The named variables of this process's environment that are set.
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
    static Captured
    run(const std::filesystem::path &executable, const std::vector<std::string> &arguments,
        std::map<std::string, std::string> environment = inheritedEnvironment({"PATH", "HOME", "LANG", "TMPDIR"}));

  private:
    std::optional<Termination> reapLocked(bool block);
    bool hasExitedLocked() const;
    void signalLocked(int signal);
    /// Blocks without the lock until the child may have ended, `deadline` has passed or, when
    /// `wakeOnCancel`, a cancel came; the caller looks which.
    void awaitEnd(std::optional<std::chrono::steady_clock::time_point> deadline, bool wakeOnCancel) const;

    Launch launch_;
    mutable std::mutex mutex_;
    pid_t pid_ = -1;
    std::optional<Termination> termination_;
    bool terminateSent_ = false;
    bool cancelled_ = false;
    /// When `cancel` sent its SIGTERM; the grace counts from here.
    std::optional<std::chrono::steady_clock::time_point> terminateRequestedAt_;
    bool killSent_ = false;
    /// Readable once the child has ended (a pidfd); -1 where the kernel offers none.
    int exitSignal_ = -1;
    /// Readable once `cancel` has sent its request (an eventfd).
    int cancelSignal_ = -1;
};

} // namespace platform::process
