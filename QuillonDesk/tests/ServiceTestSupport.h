#pragma once

#include "EventLoopWaiting.h"

#include <QSettings>
#include <QString>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace quillon::tests {

/// Runs a blocking service call on a worker thread while the test spins the GUI thread's events,
/// as a road does.
class ServiceCall {
public:
    template <typename Fn> explicit ServiceCall(Fn fn) {
        thread_ = std::jthread([this, fn = std::move(fn)](std::stop_token stop) mutable {
            try {
                fn(stop);
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        });
    }
    /// Spins the event loop until the call has returned; true when it did in time.
    bool finish(std::chrono::seconds timeout = std::chrono::seconds(120)) { return waitUntil([&] { return done.load(); }, timeout); }
    void requestStop() { thread_.request_stop(); }
    template <typename E> bool failedWith() const {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const E &) {
            return true;
        } catch (...) {
        }
        return false;
    }
    /// The text of the error the call ended with, empty when it returned.
    std::string errorText() const {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception &thrown) {
            return thrown.what();
        } catch (...) {
            return "unknown";
        }
        return {};
    }

    std::atomic<bool> done{false};
    std::exception_ptr error;

private:
    std::jthread thread_;
};

/// Settings kept in a file of their own, so a test starts from empty defaults.
inline std::unique_ptr<QSettings> temporarySettings(const QString &folder) {
    return std::make_unique<QSettings>(folder + "/settings.ini", QSettings::IniFormat);
}

} // namespace quillon::tests
