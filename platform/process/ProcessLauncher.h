#pragma once

#include <sys/types.h>

namespace platform::process {

/// Starts programs as children that end when this process ends, however it ends: each child asks
/// the kernel for SIGKILL when its parent goes. The kernel sends that signal when the *thread*
/// that started the child ends, so every child is started from one thread that lives as long as
/// the process; the caller's thread only waits for it. A copy of the process made by fork gets a
/// thread of its own the first time it starts a child.
///
/// Between the fork and the program's start, the child makes only async-signal-safe system
/// calls: everything it needs is prepared here first.
class ProcessLauncher {
  public:
    struct Plan {
        const char *executable = nullptr; ///< absolute path
        char *const *argv = nullptr;
        char *const *envp = nullptr;
        int standardOutput = -1; ///< a descriptor, or -1 for /dev/null
        int standardError = -1;  ///< a descriptor, or -1 for /dev/null
        const char *workingDirectory = nullptr; ///< none: this process's own
    };

    /// The child's process id; or -1 with the reason (an errno value) in `error` when it could not
    /// be started. A started child leads a process group of its own, has an empty signal mask,
    /// every signal at its default disposition, /dev/null as standard input and no other
    /// descriptor of this process than its standard output and error. Any thread.
    struct Result {
        pid_t pid = -1;
        int error = 0;
    };
    static Result launch(const Plan &plan);
};

} // namespace platform::process
