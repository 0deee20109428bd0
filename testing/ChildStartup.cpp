/*
 * Starts a child and polls the ready predicate every 20 ms. Readiness is tested before liveness,
 * so a child that is ready is accepted even if it has already exited.
 */
#include "testing/ChildStartup.h"

#include "testing/FileContents.h"

#include "platform/process/ChildProcess.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace testsupport {

void ChildStartup::startUntilReady(platform::process::ChildProcess &child, const std::function<bool()> &ready,
                                   const std::filesystem::path &report, const std::string &what) {
    child.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready()) {
        if (!child.isRunning() || std::chrono::steady_clock::now() > deadline) {
            // The child is ended before the throw so that no helper outlives a failed start.
            child.terminate();
            throw std::runtime_error("the " + what + " did not start: " + readFile(report));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace testsupport
