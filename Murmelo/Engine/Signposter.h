#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace murmelo {

/// Time intervals of the expensive engine stages (mel extraction, encoding, decoding, whole
/// transcriptions) for profiling. Independent of the text log level: intervals are recorded only
/// while a sink is installed, and cost one atomic load otherwise.
class Signposter {
public:
    /// One finished interval; `message` is empty, or "[Error] Interval already ended" when an
    /// interval was ended twice.
    struct Record {
        std::string_view category;
        std::string_view name;
        uint64_t id;
        std::chrono::steady_clock::duration elapsed;
        std::string_view message;
    };
    using Sink = std::function<void(const Record &)>;

    /// The state of one open interval.
    struct IntervalState {
        uint64_t id = 0;
        std::chrono::steady_clock::time_point begin;
        bool open = false;
    };

    /// Closes its interval when it goes out of scope, on every way out of a stage, errors included.
    class Interval {
    public:
        Interval(const Signposter &signposter, std::string_view name)
            : signposter_(signposter), name_(name), state_(signposter.beginInterval(name)) {}
        ~Interval() { signposter_.endInterval(name_, state_); }
        Interval(const Interval &) = delete;
        Interval &operator=(const Interval &) = delete;

    private:
        const Signposter &signposter_;
        std::string_view name_;
        IntervalState state_;
    };

    static const Signposter &featureExtractor();
    static const Signposter &audioEncoding();
    static const Signposter &transcribeTask();

    /// Installs (or with an empty function removes) the process-wide receiver of intervals.
    static void setSink(Sink sink);
    static bool isEnabled() { return enabled_.load(std::memory_order_relaxed); }

    std::string_view category() const { return category_; }
    IntervalState beginInterval(std::string_view name) const;
    void endInterval(std::string_view name, IntervalState &state) const;

private:
    explicit Signposter(std::string_view category) : category_(category) {}
    std::string_view category_;
    static std::atomic<bool> enabled_;
};

} // namespace murmelo
