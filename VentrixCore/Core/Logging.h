#pragma once

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace ventrix {

/// The one logger of the core and of the engines.
///
/// A line passes when the current level lets its type through; it then goes to the logging
/// callback when one is set, and otherwise to the system log (syslog). The level starts at
/// `LogLevel::none`, so nothing is written until an engine configuration sets a level.
///
/// A log line is always data, never a format: items are rendered with a fixed "{}" each, and the
/// system log receives the finished line as an argument of a constant format.
class Logging {
public:
    enum class LogLevel : int { debug = 1, info = 2, error = 3, none = 4 };

    /// The kinds of entries the system log knows; `fault` passes like `error`, `defaultType`
    /// like `info`.
    enum class LogType { debug, info, error, fault, defaultType };

    using Callback = std::function<void(const std::string &line)>;

    /// Writes a finished line to the system log; replaceable so a private logger can observe it.
    using SystemLogWriter = std::function<void(LogType type, const std::string &line)>;

    /// The level for a raw value 1 to 4; `std::nullopt` for any other number.
    static std::optional<LogLevel> logLevelFromRawValue(int rawValue);

    /// The shared logger, created on first use and kept for the life of the process.
    static Logging &shared();

    /// A private logger (the shared one is what the engines use). `systemLog` receives the lines
    /// that no callback takes; by default they go to syslog(3) under the category "Ventrix".
    explicit Logging(SystemLogWriter systemLog = {});
    Logging(const Logging &) = delete;
    Logging &operator=(const Logging &) = delete;

    // Static entry points: act on the shared logger; items are joined with one blank.
    template <typename... Items>
    static void debug(const Items &...items) {
        shared().log(LogType::debug, " ", std::nullopt, items...);
    }
    template <typename... Items>
    static void info(const Items &...items) {
        shared().log(LogType::info, " ", std::nullopt, items...);
    }
    template <typename... Items>
    static void error(const Items &...items) {
        shared().log(LogType::error, " ", std::nullopt, items...);
    }

    static void setLogLevel(LogLevel level) { shared().setLevel(level); }
    static void setLoggingCallback(Callback callback) { shared().setCallback(std::move(callback)); }
    /// True when the shared level is not `none`.
    static bool isEnabled() { return shared().enabled(); }
    /// True when the shared level is not `none` and is at or below `level`.
    static bool shouldLog(LogLevel level) { return shared().passes(level); }

    /// Logs "<message> - Memory usage: <n> MB" at debug level on the shared logger.
    static void logMemoryUsage(std::string_view message);
    /// The process's resident memory in whole mebibytes; 0 when it cannot be read.
    static std::uint64_t memoryUsageMB();
    /// "%8.2f ms / %6.0f runs (%8.2f ms/run) %5.2f%%" of the time in milliseconds, the runs, the
    /// time per run (0 without runs) and the share of `totalMilliseconds`.
    static std::string formatTiming(double seconds, double runs, double totalMilliseconds);

    // Instance settings, each read or written under the logger's lock.
    LogLevel level() const;
    void setLevel(LogLevel level);
    Callback callback() const;
    void setCallback(Callback callback);
    bool enabled() const;
    bool passes(LogLevel level) const;

    /// Renders `items` joined by `separator` (plus `terminator` when given) and writes the line
    /// when `type` passes the level. Nothing is rendered for a line that does not pass.
    template <typename... Items>
    void log(LogType type, [[maybe_unused]] std::string_view separator, std::optional<std::string_view> terminator,
             const Items &...items) {
        Settings settings = snapshot();
        if (!accepts(settings.level, type)) {
            return;
        }
        std::string line;
        [[maybe_unused]] bool first = true;
        ((appendItem(line, separator, first, items)), ...);
        if (terminator) {
            line.append(*terminator);
        }
        deliver(settings, type, line);
    }

    /// Writes an already finished line, as `log` would with a single item.
    void logLine(LogType type, const std::string &line);

    /// The system-log subsystem and category under which syslog entries are written.
    static std::string subsystem();
    static constexpr std::string_view category = "Ventrix";

private:
    struct Settings {
        LogLevel level = LogLevel::none;
        Callback callback;
    };

    Settings snapshot() const;
    static bool accepts(LogLevel level, LogType type);
    void deliver(const Settings &settings, LogType type, const std::string &line) const;
    static void writeToSyslog(LogType type, const std::string &line);

    template <typename Item>
    static void appendItem(std::string &line, std::string_view separator, bool &first, const Item &item) {
        if (!first) {
            line.append(separator);
        }
        first = false;
        line.append(describe(item));
    }

    template <typename Item>
    static std::string describe(const Item &item) {
        if constexpr (std::is_same_v<Item, bool>) {
            return item ? "true" : "false";
        } else if constexpr (fmt::is_formattable<Item>::value) {
            return fmt::format("{}", item);
        } else {
            std::ostringstream stream;
            stream << item;
            return stream.str();
        }
    }

    mutable std::mutex mutex_;
    Settings settings_;
    SystemLogWriter systemLog_;
};

} // namespace ventrix
