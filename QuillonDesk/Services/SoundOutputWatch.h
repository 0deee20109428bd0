#pragma once

#include <atomic>
#include <cstdint>

class QThread;

namespace quillon {

class SoundOutputProbe;

/// Whether sound can go to the sound server, for the media players of this process.
///
/// Qt 6.4's sound output keeps one connection to the sound server for the whole process. When the
/// connection fails, the connection's owner lets the sound outputs go and connects again once,
/// three seconds later, on the thread it was first used on; a connection that fails to start then
/// is not tried again in this run. A media player renders its sound on a thread without an event
/// loop: were the connection first used there, neither would ever happen, and a player built after
/// a loss would write into an output that never opened and end the process.
///
/// So the watch uses the connection first, on a thread of its own that runs an event loop, and
/// keeps a small output of its own open there (corked, it plays nothing). Qt tells that output
/// when the connection fails: the watch then counts a loss, and after Qt's one attempt to connect
/// again it knows whether sound works in this run. A player gives its media the sound output only
/// while `canPlayThroughOutput` holds, and builds itself again after a loss before it plays.
///
/// The watch lives as long as the process. `instance` is first called on the GUI thread, before
/// any media player or sound output exists.
class SoundOutputWatch {
  public:
    enum class Connection {
        /// Sound can be played.
        connected,
        /// The connection was lost, and Qt connects again shortly.
        reconnecting,
        /// No connection: none was made yet (no server, or no output device to open), or Qt gave
        /// the connection up after a loss and does not connect again in this run.
        lost,
    };

    static SoundOutputWatch &instance();

    Connection connection() const { return connection_.load(std::memory_order_acquire); }
    /// How often the connection was lost in this run.
    std::uint64_t losses() const { return losses_.load(std::memory_order_acquire); }
    /// A player built now may give its media the sound output: the connection works and the server
    /// has an output device.
    bool canPlayThroughOutput() const;

    /// The watch's own thread, where Qt handles the connection's failure and its new start.
    QThread *thread() const { return thread_; }

    SoundOutputWatch(const SoundOutputWatch &) = delete;
    SoundOutputWatch &operator=(const SoundOutputWatch &) = delete;

  private:
    friend class SoundOutputProbe;
    SoundOutputWatch();
    /// Stops trying to connect and ends the thread, unless it waits on the sound server.
    void stop();

    QThread *thread_;
    SoundOutputProbe *probe_ = nullptr;
    std::atomic<Connection> connection_{Connection::lost};
    std::atomic<std::uint64_t> losses_{0};
};

} // namespace quillon
