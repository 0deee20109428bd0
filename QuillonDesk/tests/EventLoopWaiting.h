#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <functional>
#include <future>
#include <type_traits>

namespace quillon::tests {

/// Spins the GUI thread's event loop until `condition` holds or `timeout` passes; returns
/// whether it holds. Timeouts are generous: the machines that run the tests may be loaded.
inline bool waitUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

/// Runs `work` on a thread of its own, as a road of the application model would, while the test
/// keeps the GUI thread's event loop turning through `finish`.
template <typename Work>
auto runInBackground(Work work) {
    return std::async(std::launch::async, std::move(work));
}

/// Spins the event loop until the background work has ended, then delivers the changes it
/// posted and returns its result (or rethrows its exception).
template <typename Result>
Result finish(std::future<Result> &work, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    waitUntil([&] { return work.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeout);
    QCoreApplication::processEvents();
    return work.get();
}

} // namespace quillon::tests
