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

} // namespace

ChildProcess::ChildProcess(Launch launch) : launch_(std::move(launch)) {}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !termination_) {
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
    if (pid_ > 0) throw ProcessError("The process " + launch_.executable.string() + " was already started.");

    auto executable = findExecutable(launch_.executable.string());
    if (!executable) throw ProcessError("The program " + launch_.executable.string() + " could not be found.");

    std::vector<std::string> argumentStorage;
    argumentStorage.push_back(executable->string());
    argumentStorage.insert(argumentStorage.end(), launch_.arguments.begin(), launch_.arguments.end());
    std::vector<char *> argv;
    for (auto &argument : argumentStorage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> environmentStorage;
    for (const auto &[name, value] : launch_.environment) environmentStorage.push_back(name + "=" + value);
    std::vector<char *> envp;
    for (auto &entry : environmentStorage) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int flags = O_WRONLY | O_CREAT | (launch_.appendOutput ? O_APPEND : O_TRUNC);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string out = launch_.standardOutput ? launch_.standardOutput->string() : "/dev/null";
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), flags, 0644);
    if (launch_.standardError && launch_.standardOutput && *launch_.standardError == *launch_.standardOutput) {
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else {
        const std::string err = launch_.standardError ? launch_.standardError->string() : "/dev/null";
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), flags, 0644);
    }
    if (launch_.workingDirectory) {
        posix_spawn_file_actions_addchdir_np(&actions, launch_.workingDirectory->c_str());
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child gets its own process group so that terminate() also reaches its children.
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

std::optional<ChildProcess::Termination> ChildProcess::reap(bool block) {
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

bool ChildProcess::isRunning() {
    std::lock_guard lock(mutex_);
    return pid_ > 0 && !reap(false);
}

ChildProcess::Termination ChildProcess::wait() {
    std::unique_lock lock(mutex_);
    if (pid_ <= 0) throw ProcessError("The process " + launch_.executable.string() + " was never started.");
    return *reap(true);
}

std::optional<ChildProcess::Termination> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (pid_ <= 0) return std::nullopt;
            if (auto done = reap(false)) return done;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::terminate(std::chrono::milliseconds grace) {
    {
        std::lock_guard lock(mutex_);
        if (pid_ <= 0 || reap(false) || terminateSent_) return;
        terminateSent_ = true;
        ::kill(-pid_, SIGTERM);
        ::kill(pid_, SIGTERM);
    }
    if (!waitFor(grace)) {
        std::lock_guard lock(mutex_);
        if (!reap(false)) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
        }
    }
}

ChildProcess::Captured ChildProcess::run(const std::filesystem::path &executable, const std::vector<std::string> &arguments,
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
