#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace platform::process {
class ChildProcess;
}

namespace testsupport {

/// Starting the helper programs tests run beside them (a sound server, a recorder).
struct ChildStartup {
    /// Starts `child` and waits until `ready` holds. When the child ends first, or 20 s pass,
    /// ends it and throws std::runtime_error: "the <what> did not start: " and the child's own
    /// report, read from `report`.
    static void startUntilReady(platform::process::ChildProcess &child, const std::function<bool()> &ready,
                                const std::filesystem::path &report, const std::string &what);
};

} // namespace testsupport
