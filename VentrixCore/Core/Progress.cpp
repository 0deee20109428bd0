/*
 * Implements the progress tree: each node keeps its counts, children and handler under its own
 * mutex, and every change runs notifyChange, which calls the handler and then passes the change to
 * the parent's childChanged, so one update climbs to the root. Values and child lists are copied
 * out before another node is called, so none of these methods holds two nodes' locks at once. A
 * finished child is added into the parent's completed count and then dropped, so it is not counted
 * twice.
 */
#include "VentrixCore/Core/Progress.h"

#include <algorithm>

namespace ventrix {

std::shared_ptr<Progress> Progress::create(std::int64_t totalUnitCount) {
    // The constructor is private, so every progress starts out owned by a shared_ptr, which the
    // weak_from_this call in addChild relies on.
    return std::shared_ptr<Progress>(new Progress(totalUnitCount));
}

Progress::Progress(std::int64_t totalUnitCount) : total_(totalUnitCount) {}

std::int64_t Progress::totalUnitCount() const {
    std::lock_guard guard(mutex_);
    return total_;
}

void Progress::setTotalUnitCount(std::int64_t count) {
    {
        std::lock_guard guard(mutex_);
        total_ = count;
    }
    notifyChange();
}

std::int64_t Progress::completedUnitCount() const {
    std::lock_guard guard(mutex_);
    return completed_;
}

void Progress::setCompletedUnitCount(std::int64_t count) {
    {
        std::lock_guard guard(mutex_);
        completed_ = count;
    }
    notifyChange();
}

void Progress::addCompletedUnitCount(std::int64_t delta) {
    {
        std::lock_guard guard(mutex_);
        completed_ += delta;
    }
    notifyChange();
}

double Progress::fractionCompleted() const {
    std::int64_t total;
    std::int64_t completed;
    std::vector<Child> children;
    {
        std::lock_guard guard(mutex_);
        total = total_;
        completed = completed_;
        children = children_;
    }
    // Example: total 10, completed 4 and a running child worth 2 units at 0.5 give (4 + 1) / 10 =
    // 0.5; a total of 0 gives 0 whatever the children have done.
    if (total <= 0) {
        return 0.0;
    }
    // The children are asked one at a time, after this progress's lock is released.
    double units = static_cast<double>(completed);
    for (const Child &child : children) {
        units += child.progress->fractionCompleted() * static_cast<double>(child.pendingUnitCount);
    }
    return std::clamp(units / static_cast<double>(total), 0.0, 1.0);
}

bool Progress::isFinished() const {
    std::lock_guard guard(mutex_);
    return total_ > 0 && completed_ >= total_;
}

void Progress::addChild(const std::shared_ptr<Progress> &child, std::int64_t pendingUnitCount) {
    // A null child and the progress itself are ignored, since adding itself would make a cycle.
    if (!child || child.get() == this) {
        return;
    }
    {
        std::lock_guard childGuard(child->mutex_);
        // The parent link is set before the child is listed, so any change the child reports from
        // now on reaches this progress.
        child->parent_ = weak_from_this();
    }
    bool cancelled;
    {
        std::lock_guard guard(mutex_);
        children_.push_back({child, pendingUnitCount});
        cancelled = stop_.stop_requested();
    }
    if (cancelled) {
        child->cancel();
    }
    // A child that is already finished counts at once.
    childChanged(child.get(), child->isFinished());
}

void Progress::childChanged(const Progress *child, bool childFinished) {
    if (childFinished) {
        // Example: a finished child with 2 pending units on completed 4 makes completed 6 and
        // removes the entry, so fractionCompleted stops adding its share. A child not found
        // (already added in) changes nothing, but listeners are still notified.
        std::shared_ptr<Progress> released; // destroyed after the lock is let go
        {
            std::lock_guard guard(mutex_);
            auto found = std::find_if(children_.begin(), children_.end(),
                                      [child](const Child &entry) { return entry.progress.get() == child; });
            if (found != children_.end()) {
                completed_ += found->pendingUnitCount;
                released = std::move(found->progress);
                children_.erase(found);
            }
        }
    }
    notifyChange();
}

void Progress::notifyChange() {
    ChangeHandler handler;
    std::shared_ptr<Progress> parent;
    {
        std::lock_guard guard(mutex_);
        handler = handler_;
        parent = parent_.lock();
    }
    if (handler) {
        handler(*this);
    }
    if (parent) {
        parent->childChanged(this, isFinished());
    }
}

std::optional<double> Progress::throughput() const {
    std::lock_guard guard(mutex_);
    return throughput_;
}

void Progress::setThroughput(std::optional<double> bytesPerSecond) {
    {
        std::lock_guard guard(mutex_);
        throughput_ = bytesPerSecond;
    }
    notifyChange();
}

void Progress::cancel() {
    std::vector<Child> children;
    {
        std::lock_guard guard(mutex_);
        stop_.request_stop();
        children = children_;
    }
    for (const Child &child : children) {
        child.progress->cancel();
    }
}

bool Progress::isCancelled() const {
    std::lock_guard guard(mutex_);
    return stop_.stop_requested();
}

std::stop_token Progress::stopToken() const {
    std::lock_guard guard(mutex_);
    return stop_.get_token();
}

void Progress::setChangeHandler(ChangeHandler handler) {
    std::lock_guard guard(mutex_);
    handler_ = std::move(handler);
}

} // namespace ventrix
