/*
 * Starts one outside program and follows it until it has been reaped. start checks arguments and
 * environment, opens the output files in this process and hands a plan to ProcessLauncher. It then
 * opens a pidfd that becomes readable when the child ends and an eventfd that cancel writes to.
 * wait, waitFor and terminate sleep on those descriptors through awaitEnd without holding mutex_.
 * Every exit check, reap and signal runs under mutex_. run wraps the whole cycle and captures
 * output through temporary files.
 */
#include "platform/process/ChildProcess.h"

#include "platform/process/ProcessLauncher.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::process {

namespace {

// Reads bytes unchanged; a file that cannot be opened yields an empty string.
std::string readWholeFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The name joins stem, this process id and a random number, e.g. "<stem>-4242-3141592", so
// concurrent runs get distinct files. /tmp is used when no temporary directory can be determined.
std::filesystem::path uniqueTemporaryPath(const std::string &stem) {
    std::random_device device;
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    if (error) folder = "/tmp";
    return folder / (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(device()));
}

// A normal exit keeps its code. A signal keeps its number and gets 128 plus it as exit code, e.g.
// SIGKILL 9 gives 137. Any other status leaves exitCode -1 and no signal.
ChildProcess::Termination decode(int status) {
    ChildProcess::Termination termination;
    if (WIFEXITED(status)) {
        termination.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        termination.signal = WTERMSIG(status);
        termination.exitCode = 128 + WTERMSIG(status);
    }
    return termination;
}

/// Closes a descriptor when the scope ends (the parent's copies of the child's output files).
class DescriptorGuard {
  public:
    DescriptorGuard() = default;
    ~DescriptorGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    DescriptorGuard(const DescriptorGuard &) = delete;
    DescriptorGuard &operator=(const DescriptorGuard &) = delete;
    // reset does not close a descriptor already held; start resets each guard at most once.
    void reset(int fd) { fd_ = fd; }
    int get() const { return fd_; }

  private:
    int fd_ = -1;
};

int openOutput(const std::filesystem::path &path, bool append, const std::string &program) {
    // The mode 0644 applies only when the file is created; appendOutput picks O_APPEND or O_TRUNC;
    // O_CLOEXEC keeps this descriptor from being inherited across exec.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd;
    // Retried on EINTR, so a signal arriving during open does not fail the start.
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        throw ProcessError("The output file " + path.string() + " of " + program +
                           " could not be opened: " + std::strerror(errno));
    }
    return fd;
}

/// Refuses an argument or environment entry that holds a NUL: the program receives C strings,
/// so it would see the entry end there and run with a silently shortened one.
void checkNoNul(const std::vector<std::string> &argv, const std::map<std::string, std::string> &environment,
                const std::string &program) {
    const auto refuse = [&](const std::string &entry) {
        throw ProcessError("The program " + program + " could not be started: " + entry +
                           " holds a NUL character, which a program cannot receive.");
    };
    // argv[0] is index 0 here, so "argument 1" is the first of launch_.arguments.
    for (std::size_t index = 0; index < argv.size(); ++index) {
        if (argv[index].find('\0') != std::string::npos) refuse("argument " + std::to_string(index));
    }
    for (const auto &[name, value] : environment) {
        if (name.find('\0') != std::string::npos) refuse("an environment entry");
        if (value.find('\0') != std::string::npos) refuse("the environment entry " + name);
    }
}

/// Refuses argument vectors the kernel would reject, with a message that says which limit.
void checkArgumentLimits(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                         const std::string &program) {
    std::size_t total = 0;
    // Both lists share one total because the kernel limits arguments and environment together.
    for (const auto *list : {&argv, &environment}) {
        for (std::size_t index = 0; index < list->size(); ++index) {
            const auto &entry = (*list)[index];
            if (entry.size() > ChildProcess::maximumArgumentLength) {
                throw ProcessError(
                    "The program " + program + " could not be started: " +
                    (list == &argv ? "argument " + std::to_string(index) : std::string("an environment entry")) +
                    " is " + std::to_string(entry.size()) + " bytes long, more than the system's limit of " +
                    std::to_string(ChildProcess::maximumArgumentLength) + " bytes for one argument.");
            }
            // Each entry costs its bytes, its terminating zero and one pointer slot, e.g. "ab" on
            // a 64-bit system counts 2 + 1 + 8 = 11.
            total += entry.size() + 1 + sizeof(char *);
        }
    }
    // sysconf returns -1 when no limit is known; the total check is then skipped.
    const long limit = ::sysconf(_SC_ARG_MAX);
    if (limit > 0 && total > static_cast<std::size_t>(limit)) {
        throw ProcessError("The program " + program + " could not be started: its arguments and environment take " +
                           std::to_string(total) + " bytes, more than the system's limit of " + std::to_string(limit) +
                           " bytes.");
    }
}

} // namespace

ChildProcess::ChildProcess(Launch launch) : launch_(std::move(launch)) {}

// Whether the child runs is read under the lock, but terminate and wait lock for themselves, so
// they are called without it. The descriptors are closed only afterwards, because both calls still
// poll them.
ChildProcess::~ChildProcess() {
    bool running;
    {
        std::lock_guard lock(mutex_);
        running = pid_ > 0 && !termination_;
    }
    if (running) {
        terminate(std::chrono::milliseconds(500));
        wait();
    }
    for (const int fd : {exitSignal_, cancelSignal_}) {
        if (fd >= 0) ::close(fd);
    }
}

std::optional<std::filesystem::path> ChildProcess::findExecutable(const std::string &name) {
    // A name with a slash is taken as given, relative to the working directory when not absolute,
    // with only its execute permission checked.
    if (name.find('/') != std::string::npos) {
        if (::access(name.c_str(), X_OK) == 0) return std::filesystem::path(name);
        return std::nullopt;
    }
    // This process's own PATH decides where a bare name is found, not the child's fixedPath; a
    // built-in list is searched when PATH is unset.
    const char *path = std::getenv("PATH");
    std::string searchPath = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::stringstream folders(searchPath);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // Empty segments, as in "a::b" or a trailing colon, are skipped instead of meaning the
        // current folder.
        if (folder.empty()) continue;
        auto candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
    }
    return std::nullopt;
}

std::map<std::string, std::string> ChildProcess::inheritedEnvironment(const std::vector<std::string> &names) {
    std::map<std::string, std::string> environment;
    for (const auto &name : names) {
        // Unset variables are left out; a variable set to an empty value is kept as empty.
        if (const char *value = std::getenv(name.c_str())) environment[name] = value;
    }
    return environment;
}

void ChildProcess::start() {
    // The lock is held through the whole start. A concurrent cancel therefore lands either before
    // it, and start throws, or after pid_ and both descriptors are set, so it can signal and wake.
    std::lock_guard lock(mutex_);
    const std::string program = launch_.executable.string();
    if (pid_ > 0) throw ProcessError("The process " + program + " was already started.");
    if (cancelled_) throw ProcessCancelledError();

    auto executable = findExecutable(program);
    if (!executable) throw ProcessError("The program " + program + " could not be found.");

    std::vector<std::string> argumentStorage;
    // argv[0] is the resolved path, not the name as given.
    argumentStorage.push_back(executable->string());
    argumentStorage.insert(argumentStorage.end(), launch_.arguments.begin(), launch_.arguments.end());
    std::vector<std::string> environmentStorage;
    for (const auto &[name, value] : launch_.environment)
        environmentStorage.push_back(name + "=" + value);
    // checkNoNul gets the map so it can name the entry; the limits are measured on the joined
    // "name=value" strings the kernel receives.
    checkNoNul(argumentStorage, launch_.environment, program);
    checkArgumentLimits(argumentStorage, environmentStorage, program);

    // These pointers point into argumentStorage and environmentStorage, which must outlive the
    // launch; both live until start returns.
    std::vector<char *> argv;
    for (auto &argument : argumentStorage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (auto &entry : environmentStorage)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The output files are opened here rather than in the child, so that a file that cannot be
    // opened is reported before anything runs.
    DescriptorGuard out, err;
    if (launch_.standardOutput) out.reset(openOutput(*launch_.standardOutput, launch_.appendOutput, program));
    const bool merged =
        launch_.standardError && launch_.standardOutput && *launch_.standardError == *launch_.standardOutput;
    if (launch_.standardError && !merged) err.reset(openOutput(*launch_.standardError, launch_.appendOutput, program));

    ProcessLauncher::Plan plan;
    plan.executable = executable->c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.standardOutput = out.get();
    // An unset guard passes -1 for that stream.
    plan.standardError = merged ? out.get() : err.get();
    plan.workingDirectory = launch_.workingDirectory ? launch_.workingDirectory->c_str() : nullptr;
    const ProcessLauncher::Result launched = ProcessLauncher::launch(plan);
    // The launcher reports failure as a negative pid with an errno value in error.
    if (launched.pid < 0) {
        throw ProcessError("The program " + executable->string() + " could not be started: " +
                           std::strerror(launched.error));
    }
    pid_ = launched.pid;
    // A wait wakes when the child ends or is cancelled; without these (a kernel too old for them)
    // it looks every few milliseconds. pidfd_open goes through syscall(2): this C library declares
    // it without C linkage for C++.
    exitSignal_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    // Failing to open either descriptor leaves it at -1 without failing the start.
    cancelSignal_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

pid_t ChildProcess::pid() const {
    std::lock_guard lock(mutex_);
    return pid_;
}

bool ChildProcess::hasExitedLocked() const {
    if (termination_) return true;
    if (pid_ <= 0) return false;
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so its id stays reserved until reapLocked runs.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    // With WNOHANG a child still running leaves si_pid at 0.
    return info.si_pid != 0;
}

std::optional<ChildProcess::Termination> ChildProcess::reapLocked(bool block) {
    if (termination_) return termination_;
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    pid_t result;
    do {
        // Retried on EINTR; without block a running child returns 0 and termination_ stays empty.
        result = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
        termination_ = decode(status);
    } else if (result < 0) {
        // A failed waitpid is recorded as exit code -1 with no signal, so later calls return it
        // instead of waiting again.
        termination_ = Termination{-1, std::nullopt};
    }
    return termination_;
}

void ChildProcess::signalLocked(int signal) {
    if (pid_ <= 0 || termination_) return;
    // The child leads its own group; the group id is reserved as long as the child is unreaped.
    if (::kill(-pid_, signal) != 0) ::kill(pid_, signal);
}

bool ChildProcess::isRunning() {
    std::lock_guard lock(mutex_);
    return pid_ > 0 && !hasExitedLocked();
}

ChildProcess::Termination ChildProcess::wait() {
    for (;;) {
        std::optional<std::chrono::steady_clock::time_point> killAt;
        bool cancelled;
        {
            std::lock_guard lock(mutex_);
            if (pid_ <= 0) throw ProcessError("The process " + launch_.executable.string() + " was never started.");
            if (hasExitedLocked()) return *reapLocked(true);
            // cancel writes its eventfd once and nothing reads it, so it stays readable. Once the
            // request is seen, the wait stops watching it, otherwise poll would return at once in
            // a loop. From then on it sleeps only until killAt. Example: cancel at t=0 wakes the
            // wait, which then sleeps until the child ends or t=2000 ms, when SIGKILL is sent.
            cancelled = terminateRequestedAt_.has_value();
            if (cancelled && !killSent_) {
                killAt = *terminateRequestedAt_ + terminationGrace;
                if (std::chrono::steady_clock::now() >= *killAt) {
                    // The child had its grace: its whole group goes, whatever it does with SIGTERM.
                    killSent_ = true;
                    signalLocked(SIGKILL);
                    // Loops back to check for the exit; killSent_ now set, the next sleep has no
                    // deadline and waits on the pidfd.
                    continue;
                }
            }
        }
        // Without the lock, so that cancel() can still run.
        awaitEnd(killAt, !cancelled);
    }
}

std::optional<ChildProcess::Termination> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    // The deadline is fixed once, so repeated wake-ups never stretch the total wait; this wait
    // never watches the cancel eventfd.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (pid_ <= 0) return std::nullopt;
            // The exit is already seen, so the blocking waitpid returns at once.
            if (hasExitedLocked()) return reapLocked(true);
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        awaitEnd(deadline, false);
    }
}

void ChildProcess::awaitEnd(std::optional<std::chrono::steady_clock::time_point> deadline, bool wakeOnCancel) const {
    pollfd watched[2];
    nfds_t count = 0;
    if (exitSignal_ >= 0) watched[count++] = {exitSignal_, POLLIN, 0};
    if (wakeOnCancel && cancelSignal_ >= 0) watched[count++] = {cancelSignal_, POLLIN, 0};
    int timeout = -1;
    if (deadline) {
        // Rounding up keeps poll from returning just before the deadline with 0 ms left, e.g. 1.2
        // ms left becomes 2. The clamp maps a passed deadline to 0 and very long waits to INT_MAX.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
    }
    // Without a pidfd nothing signals the exit, so poll sleeps at most 5 ms and the caller checks
    // waitid again.
    if (exitSignal_ < 0) timeout = timeout < 0 ? 5 : std::min(timeout, 5);
    // A signal that interrupts the wait only makes the caller look again.
    ::poll(watched, count, timeout);
}

// terminateSent_ is shared with cancel, so SIGTERM goes out at most once from either. The grace is
// spent in waitFor without the lock, which also reaps a child that ends. A SIGKILL after the grace
// is not waited for, so a later wait reaps the child.
void ChildProcess::terminate(std::chrono::milliseconds grace) {
    {
        std::lock_guard lock(mutex_);
        if (pid_ <= 0 || hasExitedLocked()) return;
        if (!terminateSent_) {
            terminateSent_ = true;
            signalLocked(SIGTERM);
        }
    }
    if (!waitFor(grace)) {
        std::lock_guard lock(mutex_);
        if (!hasExitedLocked()) signalLocked(SIGKILL);
    }
}

void ChildProcess::cancel() {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    // Before start only the flag is set, and start then throws; a child that has already ended
    // gets no signal.
    if (pid_ > 0 && !terminateSent_ && !hasExitedLocked()) {
        terminateSent_ = true;
        signalLocked(SIGTERM);
        terminateRequestedAt_ = std::chrono::steady_clock::now();
        // Wakes a wait under way, which counts the grace from here. Stays readable: a later wait
        // sees the request as well.
        if (cancelSignal_ >= 0) ::eventfd_write(cancelSignal_, 1);
    }
}

bool ChildProcess::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

ChildProcess::Captured ChildProcess::run(const std::filesystem::path &executable,
                                         const std::vector<std::string> &arguments,
                                         std::map<std::string, std::string> environment) {
    // Separate files keep standard output and standard error apart.
    const auto outPath = uniqueTemporaryPath("Quillon-out");
    const auto errPath = uniqueTemporaryPath("Quillon-err");
    Captured captured;
    {
        // The child lives in an inner block, so its destructor has run before the files are read;
        // it has no working directory of its own.
        ChildProcess child({executable, arguments, std::move(environment), std::nullopt, outPath, errPath});
        child.start();
        captured.termination = child.wait();
    }
    captured.standardOutput = readWholeFile(outPath);
    captured.standardError = readWholeFile(errPath);
    // Removal errors are ignored; the output is already in memory.
    std::error_code ignored;
    std::filesystem::remove(outPath, ignored);
    std::filesystem::remove(errPath, ignored);
    return captured;
}

} // namespace platform::process
