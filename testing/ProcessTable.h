#pragma once

#include <chrono>

#include <sys/types.h>

namespace testsupport {

/// What the system's process table says about a process the test did not start itself (a child
/// of the program under test, which the test cannot wait for).
struct ProcessTable {
    /// True when no process with `pid` runs: there is none, or only its exit status is left for
    /// a parent to collect (an orphan's status may wait long for a parent that never collects).
    static bool hasEnded(pid_t pid);
    /// Looks until the process has ended or `limit` has passed; true when it has ended.
    static bool endsWithin(pid_t pid, std::chrono::milliseconds limit);
};

} // namespace testsupport
