#include "platform/process/ProcessLauncher.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::process {

namespace {

using Plan = ProcessLauncher::Plan;
using Result = ProcessLauncher::Result;

/// Closes a descriptor when the scope ends.
class OwnedDescriptor {
  public:
    explicit OwnedDescriptor(int fd = -1) : fd_(fd) {}
    ~OwnedDescriptor() { reset(); }
    OwnedDescriptor(const OwnedDescriptor &) = delete;
    OwnedDescriptor &operator=(const OwnedDescriptor &) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

/// Tells the parent why the program did not start, and ends the child.
[[noreturn]] void failStart(int report, int error) {
    [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
    ::_exit(127);
}

/// Closes every descriptor from `first` to `last`; `highest` bounds the search where the kernel
/// cannot close a range at once.
void closeRange(unsigned first, unsigned last, unsigned highest) {
    if (first > last || ::close_range(first, last, 0) == 0) return;
    for (unsigned fd = first; fd <= last && fd < highest; ++fd)
        ::close(static_cast<int>(fd));
}

/// What the child needs, all of it prepared before the fork.
struct ChildSetup {
    const Plan *plan;
    pid_t parent;
    int standard[3]; ///< the descriptors for standard input, output and error, each at least 3
    int report;      ///< the pipe's write end, for the errno of a failed start; at least 3
    unsigned highestDescriptor;
};

/// The child between vfork and exec: system calls only, on its own stack frames.
[[noreturn]] void becomeProgram(const ChildSetup &setup) {
    const Plan &plan = *setup.plan;
    const int report = setup.report;
    const unsigned highestDescriptor = setup.highestDescriptor;
    // A group of its own, so that a terminate request reaches the programs it starts as well.
    if (::setpgid(0, 0) != 0) failStart(report, errno);
    // Killed when this process ends, however it ends. A parent that ended before the request was
    // made sends nothing: its id tells.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failStart(report, errno);
    if (::getppid() != setup.parent) ::_exit(127);

    for (int target = 0; target < 3; ++target) {
        if (::dup2(setup.standard[target], target) < 0) failStart(report, errno);
    }
    if (plan.workingDirectory && ::chdir(plan.workingDirectory) != 0) failStart(report, errno);
    // Descriptors that other threads opened without close-on-exec must not leak into the program.
    // The report pipe closes itself when the program starts.
    const auto reportFd = static_cast<unsigned>(report);
    closeRange(3, reportFd - 1, highestDescriptor);
    closeRange(reportFd + 1, UINT_MAX, highestDescriptor);

    // Nothing of this process's signal handling reaches the program: an ignored SIGPIPE or
    // SIGTERM would stay ignored through exec.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.executable, plan.argv, plan.envp);
    failStart(report, errno);
}

/// Starts the child; its id, or -1 with errno set. Apart from its own frames on the stack it
/// borrows, the child writes no memory of this process but this thread's errno, and it runs no
/// signal handler of this process (the launch thread blocks every signal).
[[gnu::noinline]] pid_t spawn(const ChildSetup &setup) {
    // vfork rather than fork: a copy of the page tables of a process of this size would cost more
    // than the program's whole run; only the launch thread waits until the program starts.
    const pid_t child = ::vfork();
    if (child == 0) becomeProgram(setup);
    return child;
}

/// A descriptor of at least 3 for `fd`, so that putting the standard descriptors in place in the
/// child never overwrites one that is still to be copied (a process started with its own
/// standard output closed opens files as 0, 1 or 2). -1 when `fd` needs no copy.
int aboveStandard(int fd) { return fd >= 0 && fd < 3 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1; }

/// Runs on the launch thread: starts the child and waits until it runs its program or has failed.
Result start(const Plan &plan) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return {-1, errno};
    OwnedDescriptor reportRead(pipe[0]), reportWrite(pipe[1]);
    OwnedDescriptor devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (devNull.get() < 0) return {-1, errno};
    OwnedDescriptor liftedNull(aboveStandard(devNull.get())), liftedOut(aboveStandard(plan.standardOutput)),
        liftedError(aboveStandard(plan.standardError)), liftedReport(aboveStandard(reportWrite.get()));
    const auto pick = [&](const OwnedDescriptor &lifted, int fd) { return lifted.get() >= 0 ? lifted.get() : fd; };
    const int null = pick(liftedNull, devNull.get());
    ChildSetup setup{&plan,
                     ::getpid(),
                     {null, plan.standardOutput >= 0 ? pick(liftedOut, plan.standardOutput) : null,
                      plan.standardError >= 0 ? pick(liftedError, plan.standardError) : null},
                     pick(liftedReport, reportWrite.get()),
                     65536};
    for (const int fd : {setup.standard[0], setup.standard[1], setup.standard[2], setup.report}) {
        if (fd < 3) return {-1, EMFILE};
    }
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < setup.highestDescriptor)
        setup.highestDescriptor = static_cast<unsigned>(files.rlim_cur);

    const pid_t child = spawn(setup);
    const int forkError = errno;
    // The pipe reads as ended once the child has started its program, which closes its ends.
    reportWrite.reset();
    liftedReport.reset();
    if (child < 0) return {-1, forkError};

    int error = 0;
    ssize_t count;
    do {
        count = ::read(reportRead.get(), &error, sizeof error);
    } while (count < 0 && errno == EINTR);
    if (count != static_cast<ssize_t>(sizeof error)) return {child, 0};
    // The program never ran: nobody else will collect what is left of the child.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return {-1, error};
}

/// The one thread that starts the children of this process.
class LaunchThread {
  public:
    static LaunchThread &current() {
        static std::mutex creating;
        static LaunchThread *thread = nullptr;
        std::lock_guard lock(creating);
        // A copy of this process made by fork holds the object, but not its thread. The object is
        // never destroyed: its thread serves until the process ends.
        if (!thread || thread->owner_ != ::getpid()) thread = new LaunchThread();
        return *thread;
    }

    Result run(const Plan &plan) {
        std::packaged_task<Result()> task([&plan] { return start(plan); });
        std::future<Result> result = task.get_future();
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        wake_.notify_one();
        return result.get();
    }

  private:
    LaunchThread() : owner_(::getpid()) {
        // Signals for the process are handled on other threads: this one only starts children.
        sigset_t all, previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        try {
            std::thread([this] { serve(); }).detach();
        } catch (...) {
            ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            throw;
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    [[noreturn]] void serve() {
        for (;;) {
            std::packaged_task<Result()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !queue_.empty(); });
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    const pid_t owner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<Result()>> queue_;
};

} // namespace

ProcessLauncher::Result ProcessLauncher::launch(const Plan &plan) { return LaunchThread::current().run(plan); }

} // namespace platform::process
