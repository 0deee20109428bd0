#include "QuillonDesk/Services/SoundOutputWatch.h"

#include "QuillonDesk/Services/DeadSoundStreamWrites.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace quillon {

namespace {

/// Qt connects again 3 s after it let a failed connection go, on this thread: the watch looks a
/// moment after that attempt has ended.
constexpr int afterReconnectMilliseconds = 3500;
/// How often the watch tries its output while there is no connection. A try without a connection
/// returns at once.
constexpr int retryMilliseconds = 2000;
/// How long the first caller waits for the first try: a sound server that answers takes a few
/// milliseconds (a busy machine may make it seconds), and one that does not must not hold the
/// application's start for long. A player built before the try ends gets the output when it plays.
constexpr int firstTryMilliseconds = 5000;
/// How long the end of the application waits for the watch to stop trying.
constexpr int stopMilliseconds = 1000;

SoundOutputWatch *watch = nullptr;

} // namespace

/// The watch's own output, on the watch's thread.
class SoundOutputProbe : public QObject {
  public:
    explicit SoundOutputProbe(SoundOutputWatch &owner) : owner_(owner) {
        retry_.setSingleShot(true);
        connect(&retry_, &QTimer::timeout, this, &SoundOutputProbe::open);
    }

    /// Opens the output unless it is open; the connection's state follows from the outcome.
    void open() {
        if (output_ && output_->state() != QAudio::StoppedState) return;
        if (output_) output_->deleteLater();
        output_ = nullptr;
        // Without a device Qt would not even reach the connection (and would say so each time).
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (!device.isNull()) {
            output_ = new QAudioSink(device, device.preferredFormat(), this);
            connect(output_, &QAudioSink::stateChanged, this, &SoundOutputProbe::stateChanged);
            opening_ = true;
            const bool opened = output_->start() != nullptr;
            opening_ = false;
            if (opened) {
                // Corked, it takes nothing from the device and keeps nothing awake.
                output_->suspend();
                owner_.connection_.store(SoundOutputWatch::Connection::connected, std::memory_order_release);
                return;
            }
        }
        owner_.connection_.store(SoundOutputWatch::Connection::lost, std::memory_order_release);
        retry_.start(retryMilliseconds);
    }

    void stop() { retry_.stop(); }

  private:
    void stateChanged(QAudio::State state) {
        // An open output stops with a fatal error only when Qt tells it the connection failed.
        if (opening_ || state != QAudio::StoppedState || !output_ || output_->error() != QAudio::FatalError) return;
        owner_.losses_.fetch_add(1, std::memory_order_acq_rel);
        owner_.connection_.store(SoundOutputWatch::Connection::reconnecting, std::memory_order_release);
        retry_.start(afterReconnectMilliseconds);
    }

    SoundOutputWatch &owner_;
    QPointer<QAudioSink> output_;
    QTimer retry_{this};
    bool opening_ = false;
};

SoundOutputWatch &SoundOutputWatch::instance() {
    // Never freed: the thread may wait on a sound server that does not answer when the process ends.
    if (!watch) watch = new SoundOutputWatch;
    return *watch;
}

SoundOutputWatch::SoundOutputWatch() : thread_(new QThread) {
    // Every write Qt makes into a failed stream must give the sound engine's lock back: in an
    // executable that does not export the guard, the first loss would stop the window for good.
    if (!DeadSoundStreamWrites::active())
        qFatal("The sound stream guard is not exported by this executable: link it with QuillonDesk.");
    thread_->setObjectName(QStringLiteral("Sound output watch"));
    probe_ = new SoundOutputProbe(*this);
    probe_->moveToThread(thread_);
    thread_->start();
    auto firstTry = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(probe_, [probe = probe_, firstTry] {
        probe->open();
        firstTry->release();
    });
    firstTry->tryAcquire(1, firstTryMilliseconds);
    // A process that ends through `exit` frees Qt's sound engine among its static objects: the
    // watch stops trying first. (The application ends with `_Exit`, which frees nothing.)
    std::atexit([] { watch->stop(); });
}

void SoundOutputWatch::stop() {
    auto stopped = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(probe_, [probe = probe_, stopped] {
        probe->stop();
        stopped->release();
    });
    // A watch that waits on a sound server that does not answer is left as it is.
    if (!stopped->tryAcquire(1, stopMilliseconds)) return;
    thread_->quit();
    thread_->wait(stopMilliseconds);
}

bool SoundOutputWatch::canPlayThroughOutput() const {
    return connection() == Connection::connected && !QMediaDevices::audioOutputs().isEmpty();
}

} // namespace quillon
