#include "platform/process/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform::process {

namespace {

std::string readWholeFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path uniqueTemporaryPath(const std::string &stem) {
    std::random_device device;
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    if (error) folder = "/tmp";
    return folder / (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(device()));
}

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
    void reset(int fd) { fd_ = fd; }
    int get() const { return fd_; }

  private:
    int fd_ = -1;
};

int openOutput(const std::filesystem::path &path, bool append, const std::string &program) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd;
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
            total += entry.size() + 1 + sizeof(char *);
        }
    }
    const long limit = ::sysconf(_SC_ARG_MAX);
    if (limit > 0 && total > static_cast<std::size_t>(limit)) {
        throw ProcessError("The program " + program + " could not be started: its arguments and environment take " +
                           std::to_string(total) + " bytes, more than the system's limit of " + std::to_string(limit) +
                           " bytes.");
    }
}

} // namespace

ChildProcess::ChildProcess(Launch launch) : launch_(std::move(launch)) {}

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
}

std::optional<std::filesystem::path> ChildProcess::findExecutable(const std::string &name) {
    if (name.find('/') != std::string::npos) {
        if (::access(name.c_str(), X_OK) == 0) return std::filesystem::path(name);
        return std::nullopt;
    }
    const char *path = std::getenv("PATH");
    std::string searchPath = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::stringstream folders(searchPath);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        auto candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
    }
    return std::nullopt;
}

std::map<std::string, std::string> ChildProcess::inheritedEnvironment(const std::vector<std::string> &names) {
    std::map<std::string, std::string> environment;
    for (const auto &name : names) {
        if (const char *value = std::getenv(name.c_str())) environment[name] = value;
    }
    return environment;
}

void ChildProcess::start() {
    std::lock_guard lock(mutex_);
    const std::string program = launch_.executable.string();
    if (pid_ > 0) throw ProcessError("The process " + program + " was already started.");
    if (cancelled_) throw ProcessCancelledError();

    auto executable = findExecutable(program);
    if (!executable) throw ProcessError("The program " + program + " could not be found.");

    std::vector<std::string> argumentStorage;
    argumentStorage.push_back(executable->string());
    argumentStorage.insert(argumentStorage.end(), launch_.arguments.begin(), launch_.arguments.end());
    std::vector<std::string> environmentStorage;
    for (const auto &[name, value] : launch_.environment)
        environmentStorage.push_back(name + "=" + value);
    checkNoNul(argumentStorage, launch_.environment, program);
    checkArgumentLimits(argumentStorage, environmentStorage, program);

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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out.get() >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out.get(), STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (merged) {
        posix_spawn_file_actions_adddup2(&actions, out.get(), STDERR_FILENO);
    } else if (err.get() >= 0) {
        posix_spawn_file_actions_adddup2(&actions, err.get(), STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // Descriptors that other threads opened without close-on-exec must not leak into the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (launch_.workingDirectory) {
        posix_spawn_file_actions_addchdir_np(&actions, launch_.workingDirectory->c_str());
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child gets its own process group so that a terminate request also reaches its children.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t empty, defaults;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attributes, &empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    pid_t child = -1;
    const int result = posix_spawn(&child, executable->c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        throw ProcessError("The program " + executable->string() + " could not be started: " + std::strerror(result));
    }
    pid_ = child;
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
    return info.si_pid != 0;
}

std::optional<ChildProcess::Termination> ChildProcess::reapLocked(bool block) {
    if (termination_) return termination_;
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
        termination_ = decode(status);
    } else if (result < 0) {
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
    pid_t child;
    {
        std::lock_guard lock(mutex_);
        if (pid_ <= 0) throw ProcessError("The process " + launch_.executable.string() + " was never started.");
        if (termination_) return *termination_;
        child = pid_;
    }
    // Wait for the exit without reaping and without the lock, so that cancel() can still run.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    return *reapLocked(true);
}

std::optional<ChildProcess::Termination> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (pid_ <= 0) return std::nullopt;
            if (hasExitedLocked()) return reapLocked(true);
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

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
    if (pid_ > 0 && !terminateSent_ && !hasExitedLocked()) {
        terminateSent_ = true;
        signalLocked(SIGTERM);
    }
}

bool ChildProcess::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

ChildProcess::Captured ChildProcess::run(const std::filesystem::path &executable,
                                         const std::vector<std::string> &arguments,
                                         std::map<std::string, std::string> environment) {
    const auto outPath = uniqueTemporaryPath("Quillon-out");
    const auto errPath = uniqueTemporaryPath("Quillon-err");
    Captured captured;
    {
        ChildProcess child({executable, arguments, std::move(environment), std::nullopt, outPath, errPath});
        child.start();
        captured.termination = child.wait();
    }
    captured.standardOutput = readWholeFile(outPath);
    captured.standardError = readWholeFile(errPath);
    std::error_code ignored;
    std::filesystem::remove(outPath, ignored);
    std::filesystem::remove(errPath, ignored);
    return captured;
}

} // namespace platform::process
