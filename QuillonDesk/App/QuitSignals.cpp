#include "QuillonDesk/App/QuitSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace quillon {
namespace {

constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};

/// The pipe's write end, for the handler (which has no object to ask).
std::atomic<int> signalPipe{-1};

} // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject *parent) : QObject(parent), quit_(std::move(quit)) {
    // Not inherited by the programs the application starts; never blocking the handler.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("The pipe for the quit signals could not be made.");
    signalPipe = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::readSignals);
    struct sigaction action {};
    action.sa_handler = &QuitSignals::handle;
    sigemptyset(&action.sa_mask);
    // Calls the signal interrupts go on: the event loop's poll, the store's writes.
    action.sa_flags = SA_RESTART;
    for (const int signal : quitSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    for (const int signal : quitSignals)
        ::signal(signal, SIG_DFL);
    signalPipe = -1;
    delete notifier_;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void QuitSignals::handle(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe holds enough unread signals already.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe.load(), &byte, 1);
    errno = savedErrno;
}

void QuitSignals::readSignals() {
    char bytes[64];
    bool received = false;
    while (::read(pipe_[0], bytes, sizeof bytes) > 0)
        received = true;
    if (received)
        quit_();
}

} // namespace quillon
