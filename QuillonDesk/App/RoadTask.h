#pragma once

#include <atomic>
#include <functional>
#include <stop_token>
#include <thread>

namespace quillon {

/// One long job of the application model on its own worker thread, cancelled through its stop
/// source. The model keeps every road it started until it has ended, and joins it at quit. When a
/// road ends, the memory the allocator keeps free goes back to the system.
class RoadTask {
public:
    /// Starts `body` at once on a new thread with this task's stop token.
    explicit RoadTask(std::function<void(std::stop_token)> body);
    /// Asks the road to stop and waits for it.
    ~RoadTask();
    RoadTask(const RoadTask &) = delete;
    RoadTask &operator=(const RoadTask &) = delete;

    /// Asks the road to stop; it ends at its next check. Does not wait.
    void cancel() { stopSource_.request_stop(); }
    bool isCancelled() const { return stopSource_.stop_requested(); }
    /// The body has returned (or thrown).
    bool hasEnded() const { return ended_.load(); }
    /// Waits for the thread; call only once `hasEnded`, or from a thread the road never waits for.
    void join();

private:
    std::stop_source stopSource_;
    std::atomic<bool> ended_ = false;
    std::jthread thread_;
};

} // namespace quillon
