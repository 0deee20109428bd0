/*
 * Runs one thread that takes the latest job from a single waiting slot, makes its copy with the
 * mutex released, and reports every end except a cancellation. start, stop and the destructor only
 * change the slot and the running stop source under the mutex, so none of them waits for a copy; a
 * newer start replaces the waiting job and stops the running one.
 */
#include "QuillonDesk/Services/PlaybackCopyWorker.h"

#include "VentrixCore/Core/Cancellation.h"

#include <exception>
#include <utility>

namespace quillon {

PlaybackCopyWorker::PlaybackCopyWorker(PlaybackCopies copies, Finished finished)
    : copies_(std::move(copies)), finished_(std::move(finished)), thread_([this] { run(); }) {}

PlaybackCopyWorker::~PlaybackCopyWorker() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        waiting_.reset();
        running_.request_stop();
    }
    changed_.notify_all();
    thread_.join();
}

std::uint64_t PlaybackCopyWorker::start(const QUuid &documentID, const QString &media) {
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(mutex_);
        serial = ++lastSerial_;
        waiting_ = Job{serial, documentID, media};
        running_.request_stop();
    }
    changed_.notify_all();
    return serial;
}

void PlaybackCopyWorker::stop() {
    std::lock_guard lock(mutex_);
    waiting_.reset();
    running_.request_stop();
}

void PlaybackCopyWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || waiting_; });
        if (ending_)
            return;
        const Job job = *std::exchange(waiting_, std::nullopt);
        // A fresh source is needed because the start that queued this job already requested a stop
        // on the old one.
        running_ = std::stop_source();
        const std::stop_token stop = running_.get_token();
        lock.unlock();
        std::optional<QString> copy;
        QString failure;
        bool stopped = false;
        try {
            copy = copies_.make(job.documentID, job.media, stop);
        } catch (const ventrix::CancellationError &) {
            stopped = true;
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!stopped)
            finished_(job.serial, std::move(copy), std::move(failure));
        lock.lock();
    }
}

} // namespace quillon
