/*
 * Process-wide profiling state: one mutex-guarded sink, an atomic flag mirroring whether a sink is
 * set, and an id counter shared by the three named categories. Intervals take an id at begin
 * whether or not profiling is on, and only report at end while a sink is installed.
 */
#include "Murmelo/Engine/Signposter.h"

#include <memory>
#include <mutex>

namespace murmelo {

namespace {

std::mutex sinkMutex;
std::shared_ptr<const Signposter::Sink> currentSink;
std::atomic<uint64_t> nextId{1};

std::shared_ptr<const Signposter::Sink> sink() {
    std::lock_guard lock(sinkMutex);
    // Returns a copy of the shared pointer, so the receiver is called outside the lock and stays
    // alive even if setSink replaces it meanwhile.
    return currentSink;
}

} // namespace

std::atomic<bool> Signposter::enabled_{false};

const Signposter &Signposter::featureExtractor() {
    static const Signposter instance("FeatureExtractor");
    return instance;
}

const Signposter &Signposter::audioEncoding() {
    static const Signposter instance("AudioEncoding");
    return instance;
}

const Signposter &Signposter::transcribeTask() {
    static const Signposter instance("TranscribeTask");
    return instance;
}

void Signposter::setSink(Sink newSink) {
    std::lock_guard lock(sinkMutex);
    currentSink = newSink ? std::make_shared<const Sink>(std::move(newSink)) : nullptr;
    enabled_.store(currentSink != nullptr, std::memory_order_relaxed);
}

Signposter::IntervalState Signposter::beginInterval(std::string_view) const {
    IntervalState state;
    state.id = nextId.fetch_add(1, std::memory_order_relaxed);
    state.open = true;
    if (isEnabled()) state.begin = std::chrono::steady_clock::now();
    return state;
}

void Signposter::endInterval(std::string_view name, IntervalState &state) const {
    if (!isEnabled()) return;
    const auto receiver = sink();
    if (!receiver) return;
    const bool wasOpen = state.open;
    state.open = false;
    // An interval begun while no sink was installed has no start time, so it reports zero elapsed
    // even if a sink was installed before it ended.
    const auto elapsed = state.begin == std::chrono::steady_clock::time_point{}
                             ? std::chrono::steady_clock::duration::zero()
                             : std::chrono::steady_clock::now() - state.begin;
    (*receiver)(Record{category_, name, state.id, elapsed, wasOpen ? "" : "[Error] Interval already ended"});
}

} // namespace murmelo
