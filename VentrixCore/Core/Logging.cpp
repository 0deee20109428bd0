#include "VentrixCore/Core/Logging.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace ventrix {

std::optional<Logging::LogLevel> Logging::logLevelFromRawValue(int rawValue) {
    if (rawValue < 1 || rawValue > 4) {
        return std::nullopt;
    }
    return static_cast<LogLevel>(rawValue);
}

Logging &Logging::shared() {
    // Created once, thread-safely, and never destroyed so that logging during static
    // destruction of other objects stays safe.
    static Logging *instance = new Logging();
    return *instance;
}

Logging::Logging(SystemLogWriter systemLog) : systemLog_(std::move(systemLog)) {}

Logging::LogLevel Logging::level() const {
    std::lock_guard guard(mutex_);
    return settings_.level;
}

void Logging::setLevel(LogLevel level) {
    std::lock_guard guard(mutex_);
    settings_.level = level;
}

Logging::Callback Logging::callback() const {
    std::lock_guard guard(mutex_);
    return settings_.callback;
}

void Logging::setCallback(Callback callback) {
    {
        std::lock_guard guard(mutex_);
        std::swap(settings_.callback, callback);
    }
    // The replaced callback (and whatever it captured) is released outside the lock.
}

bool Logging::enabled() const { return level() != LogLevel::none; }

bool Logging::passes(LogLevel given) const {
    LogLevel current = level();
    return current != LogLevel::none && static_cast<int>(current) <= static_cast<int>(given);
}

Logging::Settings Logging::snapshot() const {
    std::lock_guard guard(mutex_);
    return settings_;
}

bool Logging::accepts(LogLevel level, LogType type) {
    if (level == LogLevel::none) {
        return false;
    }
    int messageNumber = 2;
    switch (type) {
    case LogType::debug: messageNumber = 1; break;
    case LogType::info: messageNumber = 2; break;
    case LogType::error:
    case LogType::fault: messageNumber = 3; break;
    case LogType::defaultType: messageNumber = 2; break;
    }
    // The level's case index: debug 0, info 1, error 2.
    int levelIndex = static_cast<int>(level) - 1;
    return messageNumber > levelIndex;
}

void Logging::logLine(LogType type, const std::string &line) {
    Settings settings = snapshot();
    if (accepts(settings.level, type)) {
        deliver(settings, type, line);
    }
}

void Logging::deliver(const Settings &settings, LogType type, const std::string &line) const {
    if (settings.callback) {
        settings.callback(line);
    } else if (systemLog_) {
        systemLog_(type, line);
    } else {
        writeToSyslog(type, line);
    }
}

std::string Logging::subsystem() {
    // Entries carry the program's own name (syslog's default identity); a process without one
    // gets a fixed identifier of the core package.
    const char *name = program_invocation_short_name;
    if (name != nullptr && *name != '\0') {
        return name;
    }
    return "org.quillon.ventrixcore";
}

void Logging::writeToSyslog(LogType type, const std::string &line) {
    int priority = LOG_NOTICE;
    switch (type) {
    case LogType::debug: priority = LOG_DEBUG; break;
    case LogType::info: priority = LOG_INFO; break;
    case LogType::error: priority = LOG_ERR; break;
    case LogType::fault: priority = LOG_CRIT; break;
    case LogType::defaultType: priority = LOG_NOTICE; break;
    }
    // Skip the write when the process's syslog mask filters this priority out.
    int mask = setlogmask(0);
    if ((mask & LOG_MASK(priority)) == 0) {
        return;
    }
    static const std::string ident = subsystem();
    // The line is an argument of a constant format: text in it is never interpreted.
    syslog(LOG_USER | priority, "%s[%.*s]: %s", ident.c_str(), static_cast<int>(category.size()),
           category.data(), line.c_str());
}

void Logging::logMemoryUsage(std::string_view message) {
    Logging &logger = shared();
    if (!logger.passes(LogLevel::debug)) {
        return;
    }
    logger.log(LogType::debug, " ", std::nullopt,
               std::string(message) + " - Memory usage: " + std::to_string(memoryUsageMB()) + " MB");
}

std::uint64_t Logging::memoryUsageMB() {
    // The second field of statm is the resident set size in pages.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t totalPages = 0;
    std::uint64_t residentPages = 0;
    if (!(statm >> totalPages >> residentPages)) {
        return 0;
    }
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) {
        return 0;
    }
    return (residentPages * static_cast<std::uint64_t>(pageSize)) >> 20;
}

std::string Logging::formatTiming(double seconds, double runs, double totalMilliseconds) {
    double milliseconds = seconds * 1000.0;
    double perRun = runs > 0 ? milliseconds / runs : 0.0;
    double share = milliseconds / totalMilliseconds * 100.0;
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%8.2f ms / %6.0f runs (%8.2f ms/run) %5.2f%%", milliseconds, runs, perRun,
                  share);
    return buffer;
}

} // namespace ventrix
