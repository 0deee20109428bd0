#pragma once

#include "VentrixCore/Core/BlockingQueue.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace ventrix {

/// Fans the states of one long operation out to any number of listeners. A listener that arrives
/// late first receives the latest state (or the initial state when nothing was broadcast yet), then
/// every later state in broadcast order. A listener stops by dropping its queue; the broadcaster
/// forgets it at the next broadcast. When the broadcaster goes away every queue is closed, so no
/// listener waits forever.
template <typename E>
class Broadcaster {
public:
    using Queue = BlockingQueue<E>;

    explicit Broadcaster(std::function<std::optional<E>()> initialState) : initialState_(std::move(initialState)) {}
    ~Broadcaster() {
        std::lock_guard lock(mutex_);
        for (auto &[id, weak] : subscribers_) {
            if (auto queue = weak.lock()) queue->close();
        }
    }
    Broadcaster(const Broadcaster &) = delete;
    Broadcaster &operator=(const Broadcaster &) = delete;

    /// A new unbounded queue of states, already holding the replayed state.
    std::shared_ptr<Queue> subscribe() {
        auto queue = std::make_shared<Queue>();
        std::lock_guard lock(mutex_);
        subscribers_.emplace(nextId_++, queue);
        if (latestState_) {
            queue->push(*latestState_);
        } else if (initialState_) {
            if (auto initial = initialState_()) queue->push(std::move(*initial));
        }
        return queue;
    }

    void broadcast(E state) {
        std::lock_guard lock(mutex_);
        latestState_ = state;
        for (auto it = subscribers_.begin(); it != subscribers_.end();) {
            if (auto queue = it->second.lock()) {
                queue->push(state);
                ++it;
            } else {
                it = subscribers_.erase(it);
            }
        }
    }

    std::optional<E> latestState() const {
        std::lock_guard lock(mutex_);
        return latestState_;
    }

    size_t subscriberCount() const {
        std::lock_guard lock(mutex_);
        size_t live = 0;
        for (const auto &[id, weak] : subscribers_) live += weak.expired() ? 0 : 1;
        return live;
    }

private:
    mutable std::mutex mutex_;
    std::function<std::optional<E>()> initialState_;
    std::optional<E> latestState_;
    std::map<std::uint64_t, std::weak_ptr<Queue>> subscribers_;
    std::uint64_t nextId_ = 0;
};

} // namespace ventrix
