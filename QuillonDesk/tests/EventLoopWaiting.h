#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>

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

} // namespace quillon::tests
