#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>
#include <future>

namespace quillon::tests {

/// Runs the GUI thread's events until `predicate` holds or `timeout` passes; returns the predicate's
/// last value. Generous timeouts keep tests reliable on a loaded machine; a passing test returns as
/// soon as the predicate holds.
template <typename Predicate>
bool waitUntil(Predicate &&predicate, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    QDeadlineTimer deadline(timeout);
    while (!predicate()) {
        if (deadline.hasExpired())
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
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
