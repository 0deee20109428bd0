#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace ventrix {

/// A thread-safe tree of work units for long operations (downloads, snapshots, transcription).
///
/// A progress counts `completedUnitCount` out of `totalUnitCount`. A child added with
/// `addChild(child, pendingUnitCount)` stands for that many of the parent's units: while the
/// child runs, its fraction of them counts towards the parent's fraction; once the child
/// finishes (completed >= total, total > 0) its pending units are added to the parent's completed
/// count and the child is let go.
///
/// `throughput` carries the latest transfer speed (bytes per second) for whoever shows it.
///
/// `cancel()` requests a stop on this progress and on its children; work polls `isCancelled()`
/// or passes `stopToken()` on. A child added to a cancelled parent is cancelled at once.
///
/// The change handler, when set, is called after every change of this progress or of any of its
/// descendants, on the thread that made the change, with no lock held (it may read the progress).
///
/// Create with `Progress::create`; a progress is always owned by `std::shared_ptr`, and a
/// parent keeps its running children alive.
class Progress : public std::enable_shared_from_this<Progress> {
public:
    using ChangeHandler = std::function<void(const Progress &)>;

    static std::shared_ptr<Progress> create(std::int64_t totalUnitCount = 0);

    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    std::int64_t totalUnitCount() const;
    void setTotalUnitCount(std::int64_t count);
    std::int64_t completedUnitCount() const;
    void setCompletedUnitCount(std::int64_t count);
    /// Adds `delta` completed units in one step (safe against concurrent additions).
    void addCompletedUnitCount(std::int64_t delta);

    /// Completed share in [0, 1], including the running children's partial work; 0 while the total
    /// is not positive.
    double fractionCompleted() const;
    /// True once the total is positive and reached.
    bool isFinished() const;

    /// Makes `child` account for `pendingUnitCount` of this progress's units.
    void addChild(const std::shared_ptr<Progress> &child, std::int64_t pendingUnitCount);

    std::optional<double> throughput() const;
    void setThroughput(std::optional<double> bytesPerSecond);

    void cancel();
    bool isCancelled() const;
    std::stop_token stopToken() const;

    void setChangeHandler(ChangeHandler handler);

private:
    explicit Progress(std::int64_t totalUnitCount);

    struct Child {
        std::shared_ptr<Progress> progress;
        std::int64_t pendingUnitCount;
    };

    // Called by a child (with no lock of the child held) after it changed.
    void childChanged(const Progress *child, bool childFinished);
    // Tells the handler and the parent that this progress changed.
    void notifyChange();

    mutable std::mutex mutex_;
    std::int64_t total_;
    std::int64_t completed_ = 0;
    std::optional<double> throughput_;
    std::vector<Child> children_;
    std::weak_ptr<Progress> parent_;
    ChangeHandler handler_;
    std::stop_source stop_;
};

} // namespace ventrix
