#pragma once

#include "QuillonDesk/Services/PlaybackCopies.h"

#include <QString>
#include <QUuid>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace quillon {

/// Makes copies for playback one at a time, on a thread of its own that lives as long as the
/// worker.
///
/// Asking for a copy stops the one being made; the stopped copy removes what it wrote before the
/// next one starts, so the folder never holds more than one partial copy and the next copy counts
/// the room that was freed. Nothing waits for a copy but the destructor, which stops it and joins
/// the thread: a copy blocked in a slow read or write holds up no caller.
class PlaybackCopyWorker {
public:
    /// A copy's end: its path, or the reason it could not be made. Called on the worker's thread,
    /// never for a copy that was stopped.
    using Finished = std::function<void(std::uint64_t serial, std::optional<QString> copy, QString failure)>;

    PlaybackCopyWorker(PlaybackCopies copies, Finished finished);
    /// Stops the copy being made and waits until it has removed what it wrote.
    ~PlaybackCopyWorker();
    PlaybackCopyWorker(const PlaybackCopyWorker &) = delete;
    PlaybackCopyWorker &operator=(const PlaybackCopyWorker &) = delete;

    /// Makes the copy of `media` for `documentID` in place of any copy being made or waiting, and
    /// returns at once the number its end is reported with.
    std::uint64_t start(const QUuid &documentID, const QString &media);
    /// Stops the copy being made or waiting, if any; returns at once.
    void stop();

private:
    struct Job {
        std::uint64_t serial = 0;
        QUuid documentID;
        QString media;
    };

    void run();

    PlaybackCopies copies_;
    Finished finished_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Job> waiting_;
    /// Stops the copy being made.
    std::stop_source running_;
    std::uint64_t lastSerial_ = 0;
    bool ending_ = false;
    std::thread thread_;
};

} // namespace quillon
