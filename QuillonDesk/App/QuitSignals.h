#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace quillon {

/// Turns the signals that ask a process to end into the application's own quit: SIGTERM (sent at
/// shutdown and logout), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal closed). Without
/// this they end the process on the spot, and a live recording stays in the private temporary
/// folder, which the system empties at boot.
///
/// The handler only writes a byte to a pipe, which is all a signal handler may safely do; the GUI
/// thread reads it through a socket notifier and calls `quit`. One object per process.
class QuitSignals : public QObject {
public:
    /// GUI thread. From now on every one of the three signals calls `quit` on the GUI thread.
    explicit QuitSignals(std::function<void()> quit, QObject *parent = nullptr);
    /// Gives the three signals back their default action.
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

private:
    static void handle(int signal);
    void readSignals();

    std::function<void()> quit_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier *notifier_ = nullptr;
};

} // namespace quillon
