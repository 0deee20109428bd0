#pragma once

#include "EventLoopWaiting.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <future>
#include <stdexcept>

namespace quillon::tests {

/// Runs `work` on a worker thread, as a road does, while the GUI thread handles events until it
/// ends; returns what it threw (null when nothing).
inline std::exception_ptr runOnWorker(const std::function<void()> &work,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    auto done = std::async(std::launch::async, [&]() -> std::exception_ptr {
        try {
            work();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
    EXPECT_TRUE(waitUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeout));
    auto failure = done.get();
    QCoreApplication::processEvents(); // the service's last posted changes
    return failure;
}

/// The error of type `Error` that `failure` holds; a test failure when it holds anything else.
template <typename Error> Error thrown(const std::exception_ptr &failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const Error &error) {
        return error;
    } catch (const std::exception &other) {
        ADD_FAILURE() << "another error was thrown: " << other.what();
    } catch (...) {
        ADD_FAILURE() << "another error was thrown";
    }
    throw std::runtime_error("the expected error was not thrown");
}

/// The message of whatever `failure` holds; empty for none.
inline std::string messageOf(const std::exception_ptr &failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return error.what();
    } catch (...) {
        return "unknown";
    }
    return {};
}

} // namespace quillon::tests
