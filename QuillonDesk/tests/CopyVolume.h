#pragma once

#include "QuillonDesk/Services/PlaybackCopies.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace quillon::tests {

/// The volume the copies for playback are written to, as the copies see it: its free room, read
/// before a copy writes anything and again before it is kept. A test that looks at a copy being
/// made holds the copies: every reading then waits, on the copy's own thread, until the test
/// releases them, so the copy is still in the making however long the test takes to look.
class CopyVolume {
public:
    /// The free room every reading from now on finds.
    void leaveFree(qint64 bytes) { free_ = bytes; }

    /// Copies that read the free room from now on wait there until `release`.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    /// Lets every waiting copy go on, and the later ones pass. A fixture releases in its destructor,
    /// before the playback service that waits for its copy's thread ends.
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    /// What the copies read the free room with.
    static PlaybackCopies::FreeSpaceReader readerOf(std::shared_ptr<CopyVolume> volume) {
        return [volume = std::move(volume)](const QString &) -> std::optional<qint64> { return volume->read(); };
    }

private:
    qint64 read() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !held_; });
        return free_;
    }

    std::atomic<qint64> free_ = qint64(1) << 40;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
};

} // namespace quillon::tests
