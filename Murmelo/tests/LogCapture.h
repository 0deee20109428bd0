/*
 * Sends the shared ventrix logger into an in-memory list for one test: the constructor raises the
 * level to debug and installs a callback that appends each line under a mutex, and the destructor
 * removes the callback and sets the level to none. Tests then search the lines for a substring
 * with contains.
 */
#pragma once

#include "VentrixCore/Core/Logging.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace murmelo::testing {

/// Collects the shared logger's lines at debug level for the life of the object.
class LogCapture {
public:
    LogCapture() {
        ventrix::Logging::setLogLevel(ventrix::Logging::LogLevel::debug);
        // The callback captures this, so the destructor must clear it before the object goes away;
        // the lock covers lines logged from other threads.
        ventrix::Logging::setLoggingCallback([this](const std::string &line) {
            std::lock_guard guard(lock_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() {
        ventrix::Logging::setLoggingCallback(nullptr);
        ventrix::Logging::setLogLevel(ventrix::Logging::LogLevel::none);
    }

    std::vector<std::string> lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }
    bool contains(const std::string &text) const {
        // Searches a copy taken under the lock, so the lock is not held during the search.
        const auto all = lines();
        return std::any_of(all.begin(), all.end(), [&](const auto &line) { return line.find(text) != std::string::npos; });
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

} // namespace murmelo::testing
